// The local S3 server of the tests: s3rver with the test's own key pair (the
// built-in pair removed), path-style buckets only, on 127.0.0.1.
// usage: node launch.js DATA_DIR PORT ACCESS_KEY SECRET_KEY [KEY_PEM CERT_PEM]
// PORT 0 picks a free port; the line "listening 127.0.0.1:PORT" tells it.
const path = require('path');
const fs = require('fs');
const base = path.join(process.env.S3RVER_MODULES || path.join(__dirname, 'node_modules'), 's3rver');
const S3rver = require(base);
const { DUMMY_ACCOUNT } = require(path.join(base, 'lib', 'models', 'account'));
const [dir, port, key, secret, tlsKey, tlsCert] = process.argv.slice(2);
DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
DUMMY_ACCOUNT.createKeyPair(key, secret);
const options = { directory: dir, address: '127.0.0.1', port: Number(port), silent: true,
                  vhostBuckets: false, configureBuckets: [{ name: 'testbucket' }] };
if (tlsKey) {
  options.key = fs.readFileSync(tlsKey);
  options.cert = fs.readFileSync(tlsCert);
}
new S3rver(options).run().then(({ address, port }) => console.log(`listening ${address}:${port}`));
process.on('SIGTERM', () => process.exit(0));
