'use strict';
// A large answer's body record is written off the JavaScript thread; it must
// still reach program.log whole, in order, when the program ends right after
// the call: normally, through process.exit, or killed by a signal that skips
// every exit handler (the call waits for its records before it returns).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { addonPath, freshDir, decodeProgramLog } = require('../support/addon');
const A = require('../support/accounting');
const { customer } = require('../support/certs');

const support = path.join(__dirname, '..', 'support');

// A 200 answer of 8 MB that is rejected at its first byte: its body record is
// queued and the call returns at once.
const junk = (n) => 'x'.repeat(n);
const junkSize = 8 * 1024 * 1024;

// The child: one login, `calls` inventories calls of `holdings` holdings, a
// last call (`last`: inventories or getRealtimeToken) that gets the junk
// answer, if any, then the end.
const child = `
const [dir, addon, support, holdings, calls, ending, last, junkSize] = process.argv.slice(1);
const { Broker } = require(support + '/broker');
const { customer } = require(support + '/certs');
const S = require(support + '/scenarios');
const A = require(support + '/accounting');
const assert = require('node:assert');
process.chdir(dir);
const m = require(addon);
(async () => {
  const body = JSON.stringify(A.positions(Number(holdings), 2));
  const junk = { body: 'x'.repeat(Number(junkSize)) };
  const broker = await Broker.start({ ...S.loginRoutes(), [S.REALTIME_TOKEN]: junk,
    [A.POSITIONS]: [...Array(Number(calls)).fill({ body }), junk] });
  const sdk = new m.CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
  for (let i = 0; i < Number(calls); ++i) sdk.accounting.inventories({ account: '9801234' });
  if (last === 'inventories') assert.throws(() => sdk.accounting.inventories({ account: '9801234' }));
  if (last === 'getRealtimeToken') assert.throws(() => sdk.getRealtimeToken({ account: '9801234' }));
  if (ending === 'process.exit') process.exit(0);
  if (ending.startsWith('SIG')) process.kill(process.pid, ending);
  await broker.stop();
})();`;

// Every line of the program log whole: base64 of one "[time LEVEL target] ..." record.
function assertWholeLines(dir) {
  for (const f of fs.readdirSync(path.join(dir, 'log')).filter((n) => n.startsWith('program.log.'))) {
    const text = fs.readFileSync(path.join(dir, 'log', f), 'latin1');
    assert.ok(text.endsWith('\n'), `${f} ends with a line end`);
    for (const line of text.slice(0, -1).split('\n')) {
      const what = `${f}: ${line.slice(0, 60)}`;
      assert.ok(line.length % 4 === 0 && /^[A-Za-z0-9+/]*={0,2}$/.test(line), `not base64: ${what}`);
      const head = Buffer.from(line.slice(0, 200), 'base64').toString('latin1');
      assert.ok(/^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? [+-]\d\d:\d\d [A-Z]+ [^\]]+\] /.test(head), `not a record: ${what}`);
    }
  }
}

test('the body record of a large answer is in program.log after the program ends', async (t) => {
  const cases = [
    { ending: 'normal', holdings: 400, calls: 1 },
    { ending: 'process.exit', holdings: 400, calls: 1 },
    { ending: 'process.exit', holdings: 1000, calls: 3 },  // 3 MB each
    // Killed at once after the calls returned: no exit handler runs.
    { ending: 'SIGTERM', holdings: 400, calls: 2, last: 'inventories' },
    { ending: 'SIGINT', holdings: 400, calls: 1, last: 'inventories' },
    { ending: 'SIGTERM', holdings: 400, calls: 1, last: 'getRealtimeToken' },
  ];
  for (const c of cases) {
    await t.test(`${c.ending}, ${c.calls} x ${c.holdings} holdings${c.last ? `, then ${c.last} with 8 MB of junk` : ''}`, () => {
      const body = JSON.stringify(A.positions(c.holdings, 2));
      assert.ok(body.length > 4 * 64 * 1024, 'the record is large enough to be queued');
      const logged = body.replaceAll(`"${customer.nationalId}"`, '"***"');  // the customer's own ID is hidden
      const dir = freshDir();
      const r = spawnSync(process.execPath, ['-e', child, dir, addonPath, support, String(c.holdings), String(c.calls),
        c.ending, c.last || '', String(junkSize)], { encoding: 'utf8', timeout: 180000 });
      if (c.ending.startsWith('SIG')) assert.equal(r.signal, c.ending, r.stderr);
      else assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');

      assertWholeLines(dir);
      const messages = decodeProgramLog(dir).map((l) => l.slice(l.indexOf('] ') + 2));
      // Every positions body record is whole, and the last exchange's comes last.
      assert.equal(messages.filter((m) => m === `Response body: ${logged}`).length, c.calls);
      assert.equal(messages.at(-1), `Response body: ${c.last ? junk(junkSize) : logged}`);
      assert.match(messages.at(-2), /^Headers: /);
      assert.equal(messages.at(-3), 'Response received - Status: 200');
    });
  }
});
