'use strict';
// How the log files are opened: a fresh ./log and its files are the owner's
// alone, and whatever stands at today's file name that is not a regular file
// (a symlink, a FIFO) is neither followed nor waited on: the constructor
// returns, the calls go on, and each record it loses is reported on stderr.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { addonPath, freshDir } = require('../support/addon');

const support = path.join(__dirname, '..', 'support');

// The child: with no file-creation mask (the modes are the library's own
// choice), `kind` set up at today's program.log, then a CoreSdk and a login.
const child = `
const [dir, addon, support, kind] = process.argv.slice(1);
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { Broker } = require(support + '/broker');
const { customer } = require(support + '/certs');
const S = require(support + '/scenarios');
process.chdir(dir);
process.umask(0);
const m = require(addon);
(async () => {
  const broker = await Broker.start(S.loginRoutes());
  const d = new Date();
  const day = String(d.getFullYear()) + String(d.getMonth() + 1).padStart(2, '0') + String(d.getDate()).padStart(2, '0');
  const at = 'log/program.log.' + day;
  if (kind !== 'fresh') fs.mkdirSync('log');
  if (kind === 'symlink') {
    fs.writeFileSync('target', 'untouched\\n');
    fs.symlinkSync('../target', at);
  }
  if (kind === 'dangling symlink') fs.symlinkSync('../absent', at);
  if (kind === 'FIFO') execFileSync('mkfifo', [at]);
  const sdk = new m.CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
  await broker.stop();
  console.log(day);
})();`;

function run(kind) {
  const dir = freshDir();
  const r = spawnSync(process.execPath, ['-e', child, dir, addonPath, support, kind],
    { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.signal, null, `the child was stopped after 30 s: ${r.stderr}`);
  assert.equal(r.status, 0, r.stderr);
  const day = r.stdout.trim();
  const file = (name) => path.join(dir, 'log', `${name}.log.${day}`);
  return { dir, day, file, stderr: r.stderr };
}

const mode = (p) => fs.statSync(p).mode & 0o777;

test('a fresh log directory and its files are the owner\'s alone', () => {
  const { dir, file, stderr } = run('fresh');
  assert.equal(stderr, '');
  assert.equal(mode(path.join(dir, 'log')).toString(8), '700');
  for (const name of ['program', 'client', 'notify']) assert.equal(mode(file(name)).toString(8), '600', name);
  assert.ok(fs.statSync(file('program')).size > 0, 'the login was logged');
});

test('what is not a regular file at today\'s name is left alone and each lost record reported', async (t) => {
  const cases = [
    { kind: 'symlink', error: 'Too many levels of symbolic links (os error 40)',
      check: (dir, at) => {
        assert.ok(fs.lstatSync(at).isSymbolicLink());
        assert.equal(fs.readFileSync(path.join(dir, 'target'), 'utf8'), 'untouched\n');
      } },
    { kind: 'dangling symlink', error: 'Too many levels of symbolic links (os error 40)',
      check: (dir, at) => {
        assert.ok(fs.lstatSync(at).isSymbolicLink());
        assert.equal(fs.existsSync(path.join(dir, 'absent')), false);
      } },
    { kind: 'FIFO', error: 'Not a regular file', check: (dir, at) => assert.ok(fs.lstatSync(at).isFIFO()) },
  ];
  for (const c of cases) {
    await t.test(c.kind, () => {
      const { dir, file, stderr } = run(c.kind);
      c.check(dir, file('program'));
      const reports = stderr.split('Error performing logging.\n').slice(1);
      assert.ok(reports.length >= 3, stderr);  // the login's records
      for (const r of reports) assert.ok(r.endsWith(`\n\tlogging error: ${c.error}\n`), r);
      // The other files of the day are written as usual.
      assert.ok(fs.lstatSync(file('client')).isFile());
      assert.equal(mode(file('client')).toString(8), '600');
    });
  }
});
