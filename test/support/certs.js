'use strict';
// Certificate fixtures made by make-cert-fixtures.sh (once per machine).
const { execFileSync } = require('node:child_process');
const path = require('node:path');

let dir;
function fixtureDir() {
  if (!dir) {
    dir = execFileSync('bash', [path.join(__dirname, 'make-cert-fixtures.sh')], { encoding: 'utf8' }).trim();
  }
  return dir;
}

const customer = {
  nationalId: 'A123456789',
  file3des: () => path.join(fixtureDir(), 'a123456789-3des.p12'),
  password3des: 'tellsar-3des',
  fileRc2: () => path.join(fixtureDir(), 'a123456789-rc2.p12'),
  passwordRc2: 'tellsar-rc2',
  certPem: () => path.join(fixtureDir(), 'customer.pem'),
};

// The same key under a certificate whose national ID is outside ASCII.
const utf8Customer = {
  nationalId: '\u00c4123456789',
  file: () => path.join(fixtureDir(), 'utf8-subject.p12'),
  password: 'tellsar-3des',
};

// The serial as `openssl x509 -serial` prints it.
function opensslSerial(pemFile) {
  return execFileSync('openssl', ['x509', '-in', pemFile, '-noout', '-serial'], { encoding: 'utf8' })
    .trim().replace(/^serial=/, '');
}

module.exports = { fixtureDir, customer, utf8Customer, opensslSerial };
