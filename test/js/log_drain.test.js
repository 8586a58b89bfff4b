'use strict';
// A large answer's body record is written off the JavaScript thread; it must
// still reach program.log whole, in order, when the program ends right after
// the call (normally or through process.exit).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { addonPath, freshDir, decodeProgramLog } = require('../support/addon');
const A = require('../support/accounting');
const { customer } = require('../support/certs');

const support = path.join(__dirname, '..', 'support');

// The child: one login, `calls` inventories calls of `holdings` holdings, then the end.
const child = `
const [dir, addon, support, holdings, calls, ending] = process.argv.slice(1);
const { Broker } = require(support + '/broker');
const { customer } = require(support + '/certs');
const S = require(support + '/scenarios');
const A = require(support + '/accounting');
process.chdir(dir);
const m = require(addon);
(async () => {
  const body = JSON.stringify(A.positions(Number(holdings), 2));
  const broker = await Broker.start({ ...S.loginRoutes(), [A.POSITIONS]: { body } });
  const sdk = new m.CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
  for (let i = 0; i < Number(calls); ++i) sdk.accounting.inventories({ account: '9801234' });
  if (ending === 'process.exit') process.exit(0);
  await broker.stop();
})();`;

test('the body record of a large answer is in program.log after the program ends', async (t) => {
  const cases = [
    { ending: 'normal', holdings: 400, calls: 1 },
    { ending: 'process.exit', holdings: 400, calls: 1 },
    { ending: 'process.exit', holdings: 1000, calls: 3 },  // 3 MB each
  ];
  for (const c of cases) {
    await t.test(`${c.ending}, ${c.calls} x ${c.holdings} holdings`, () => {
      const body = JSON.stringify(A.positions(c.holdings, 2));
      assert.ok(body.length > 4 * 64 * 1024, 'the record is large enough to be queued');
      const logged = body.replaceAll(`"${customer.nationalId}"`, '"***"');  // the customer's own ID is hidden
      const dir = freshDir();
      const r = spawnSync(process.execPath, ['-e', child, dir, addonPath, support, String(c.holdings), String(c.calls), c.ending],
        { encoding: 'utf8', timeout: 180000 });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');

      const messages = decodeProgramLog(dir).map((l) => l.slice(l.indexOf('] ') + 2));
      // Every positions body record is whole, and the last exchange's comes last.
      assert.equal(messages.filter((m) => m === `Response body: ${logged}`).length, c.calls);
      assert.equal(messages.at(-1), `Response body: ${logged}`);
      assert.match(messages.at(-2), /^Headers: /);
      assert.equal(messages.at(-3), 'Response received - Status: 200');
    });
  }
});
