// Two fixes of s3rver 3.7.1's signature version 2 check, applied after
// installing (usage: node patch.js NODE_MODULES_DIR):
// - a request signed with a "Date:" header and no x-amz-date gets the Date
//   value as the date line of its string to sign (stock s3rver leaves that
//   line empty and refuses every such request);
// - a bucket-level request may also be signed over "/bucket/" (what other
//   clients such as s3cmd sign).
const fs = require('fs');
const path = require('path');
const file = path.join(process.argv[2], 's3rver', 'lib', 'middleware', 'authentication.js');
let s = fs.readFileSync(file, 'utf8');
if (s.includes('/* tallowmere-patched */')) process.exit(0);
function replaceOnce(oldText, newText) {
  const at = s.indexOf(oldText);
  if (at < 0 || s.indexOf(oldText, at + 1) >= 0) {
    console.error('unexpected s3rver version: ' + file);
    process.exit(1);
  }
  s = s.slice(0, at) + newText + s.slice(at + oldText.length);
}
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
