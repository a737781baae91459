// Fixes of s3rver 3.7.1, applied after installing and again before every
// test run (usage: node patch.js NODE_MODULES_DIR); each file is patched
// once. Two in its signature version 2 check:
// - a request signed with a "Date:" header and no x-amz-date gets the Date
//   value as the date line of its string to sign (stock s3rver leaves that
//   line empty and refuses every such request);
// - a bucket-level request may also be signed over "/bucket/" (what other
//   clients such as s3cmd sign).
// And one in its file store: an object is written beside its file and
// takes its place only once the whole body arrived, as S3 keeps the former
// object when a PUT breaks off (stock s3rver empties it at once).
const fs = require('fs');
const path = require('path');
const lib = path.join(process.argv[2], 's3rver', 'lib');
let file = path.join(lib, 'middleware', 'authentication.js');
let s = fs.readFileSync(file, 'utf8');
function replaceOnce(oldText, newText) {
  const at = s.indexOf(oldText);
  if (at < 0 || s.indexOf(oldText, at + 1) >= 0) {
    console.error('unexpected s3rver version: ' + file);
    process.exit(1);
  }
  s = s.slice(0, at) + newText + s.slice(at + oldText.length);
}
if (!s.includes('/* tallowmere-patched */')) {
replaceOnce(`    if (signature.version === 2) {
      stringToSign = getStringToSign(canonicalRequest);`,
`    if (signature.version === 2) {
      if (mechanisms.header && !ctx.headers['x-amz-date']) {
        canonicalRequest.timestamp = ctx.headers['date'];
      }
      stringToSign = getStringToSign(canonicalRequest);`);
replaceOnce(`      if (signatureProvided === calculatedSignature) {
        ctx.state.account = account;
      }
`, `      if (signatureProvided === calculatedSignature) {
        ctx.state.account = account;
      }
      if (!ctx.state.account && ctx.params.bucket && !ctx.params.key && !ctx.state.vhost) {
        const alt = getStringToSign({ ...canonicalRequest, uri: canonicalRequest.uri + '/' });
        if (calculateSignature(alt, signingKey, signature.algorithm) === signatureProvided) {
          ctx.state.account = account;
        }
      }
`);
  fs.writeFileSync(file, '/* tallowmere-patched */\n' + s);
}

file = path.join(lib, 'stores', 'filesystem.js');
s = fs.readFileSync(file, 'utf8');
if (!s.includes('/* tallowmere-patched */')) {
  replaceOnce(`    const [size, md5] = await new Promise((resolve, reject) => {
      const writeStream = fs.createWriteStream(objectPath);`,
`    const arrivingPath = objectPath + '.arriving';
    const [size, md5] = await new Promise((resolve, reject) => {
      const writeStream = fs.createWriteStream(arrivingPath);`);
  replaceOnce(`        writeStream.end(object.content);
        md5Context.update(object.content);
        resolve([object.content.length, md5Context.digest('hex')]);`,
`        md5Context.update(object.content);
        const digest = md5Context.digest('hex');
        writeStream.on('error', reject);
        writeStream.end(object.content, () => resolve([object.content.length, digest]));`);
  replaceOnce(`          .on('error', reject)
          .on('finish', () => resolve([totalLength, md5Context.digest('hex')]))
          .pipe(writeStream);
      }
    });`,
`          .on('error', reject)
          .pipe(writeStream)
          .on('error', reject)
          .on('finish', () => resolve([totalLength, md5Context.digest('hex')]));
      }
    });
    await fs.rename(arrivingPath, objectPath);`);
  fs.writeFileSync(file, '/* tallowmere-patched */\n' + s);
}
