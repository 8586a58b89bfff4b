'use strict';
// A hostile answer must not end the process: `{"positionSummaries":[{},{},...]}`
// is 3 bytes of text per record of kilobytes. Under a limit on the address
// space, the call throws (the records' bound, or an allocation that failed)
// and the next call works: the login state's lock was released.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { addonPath, freshDir } = require('../support/addon');

const support = path.join(__dirname, '..', 'support');

// The sanitizer's runtime reserves terabytes of address space: no limit fits.
const sanitized = /libclang_rt\.asan/.test(process.env.LD_PRELOAD || '');
const havePrlimit = spawnSync('prlimit', ['--version']).status === 0;

// The child limits its own address space (prlimit on its pid, as `ulimit -v`
// would) to what it uses (after a first call, and after each hostile one) plus
// `headroom` MB, calls inventories once per headroom against the hostile
// answer, then once against a real one, and prints what each call gave.
const child = `
const [dir, addon, support, ...headrooms] = process.argv.slice(1);
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { Broker } = require(support + '/broker');
const { customer } = require(support + '/certs');
const S = require(support + '/scenarios');
const A = require(support + '/accounting');
process.chdir(dir);
const m = require(addon);
const hostile = '{"positionSummaries":[' + '{},'.repeat(3000000) + '{}]}';
(async () => {
  const answers = headrooms.map(() => ({ body: hostile }));
  const broker = await Broker.start({ ...S.loginRoutes(), [A.POSITIONS]: [{ body: A.positions() }, ...answers, { body: A.positions(3, 1) }] });
  const sdk = new m.CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
  const account = { account: '9801234' };
  sdk.accounting.inventories(account);
  const outcomes = [];
  for (const mb of headrooms) {
    const used = Number(/VmSize:\\s+(\\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;
    execFileSync('prlimit', ['--pid', String(process.pid), '--as=' + (used + Number(mb) * 1048576) + ':']);
    try {
      sdk.accounting.inventories(account);
      outcomes.push('returned');
    } catch (e) {
      outcomes.push(e.code + ': ' + e.message);
    }
  }
  const after = sdk.accounting.inventories(account);
  outcomes.push(after.positionSummaries.map((p) => p.symbol).join(','));
  process.stdout.write(JSON.stringify(outcomes));
  await broker.stop();
})();`;

test('a hostile list answer under a memory limit throws, and the next call works', {
  skip: sanitized ? 'under the address sanitizer' : !havePrlimit && 'prlimit is not installed',
}, () => {
  // 1536 MB: room for the records' bound of 256 MiB (with the list's growth),
  // far from the 6 GB the answer would become. 20 MB: less than the bound,
  // and less than the tape its list is written onto as it is read.
  const r = spawnSync(process.execPath, ['-e', child, freshDir(), addonPath, support, '1536', '20'],
    { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  const outcomes = JSON.parse(r.stdout);
  assert.match(outcomes[0],
    /^GenericFailure: Failed to read JSON: Response too large: its records take more than 268435456 bytes at line 1 column \d+$/);
  assert.equal(outcomes[1], 'GenericFailure: Out of memory');
  assert.equal(outcomes[2], '2330,2331,2332');
});
