'use strict';
// How fast a large positions answer reaches a program: `inventories` end to
// end (HTTP on loopback, reading, JavaScript objects) for 2,000 holdings with
// their detail rows, next to the plain JavaScript road in the same run: fetch
// the same body from the same server in a worker, JSON.parse it on the main
// thread.
//
//   node --expose-gc bench/inventories.js [holdings] [details per holding] [rounds]
//
// Measured as bench/rounds.js says (interleaved rounds, first contender
// rotated, the log written out between turns; medians with their range), and
// the same split in memory: the body read into objects, and read alone,
// against JSON.parse. The HTTP layer logs every answer body to program.log,
// base64-encoded, on the log's own thread. The run is repeated in a child
// process without a log (./log cannot be made there) to show what the log
// still costs.
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { Broker } = require('../test/support/broker');
const { addonPath, loadInFreshDir } = require('../test/support/addon');
const { customer } = require('../test/support/certs');
const S = require('../test/support/scenarios');
const A = require('../test/support/accounting');
const R = require('./rounds');

const holdings = Number(process.argv[2] || 2000);
const details = Number(process.argv[3] || 2);
const rounds = Number(process.argv[4] || 21);

// The peer's worker: fetches the body and hands its bytes over.
const fetcher = `
const { parentPort } = require('node:worker_threads');
parentPort.on('message', async ({ url, headers }) => {
  const res = await fetch(url, { headers });
  const bytes = await res.arrayBuffer();
  parentPort.postMessage(bytes, [bytes]);
});`;

async function main() {
  const { sdk: m, dir } = loadInFreshDir();
  const withLog = !process.env.TELLSAR_BENCH_NO_LOG;
  if (!withLog) fs.writeFileSync(path.join(dir, 'log'), '');  // a file where the directory would go
  const answer = A.positions(holdings, details);
  const body = JSON.stringify(answer);
  const broker = await Broker.start({ ...S.loginRoutes(), [A.POSITIONS]: { body } });
  const worker = new Worker(fetcher, { eval: true });
  try {
    const sdk = new m.CoreSdk(broker.url);
    sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
    const accounting = sdk.accounting;
    const account = { account: '9801234' };

    const url = `${broker.url}/api/Sdk/Accounting/Positions`;
    const headers = { Authorization: 'Bearer auth-token', Account: '9801234', SysCode: '4Z' };
    const peer = () => new Promise((resolve) => {
      worker.once('message', (bytes) => resolve(JSON.parse(Buffer.from(bytes).toString('utf8'))));
      worker.postMessage({ url, headers });
    });

    // Same objects from both roads (the side as its JavaScript name), or the
    // comparison means nothing.
    const side = { B: 'Buy', S: 'Sell' };
    const expected = await peer();
    for (const s of expected.positionSummaries) {
      s.buySell = side[s.buySell];
      for (const d of s.positionDetails) d.buySell = side[d.buySell];
    }
    // A body past the HTTP layer's limit fails there: only the part in memory runs.
    let endToEnd = null;
    try {
      accounting.inventories(account);
    } catch (e) {
      endToEnd = e.message;
    }
    if (endToEnd === null) assert.deepStrictEqual(accounting.inventories(account), expected);

    const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));
    assert.deepStrictEqual(probe.positionsFromJson(body), expected);

    const mb = Buffer.byteLength(body) / 1e6;
    console.log(`inventories: ${holdings} holdings x ${details} detail rows, ${mb.toFixed(2)} MB; median (min–max) of ` +
      `${rounds} interleaved rounds, first contender rotated, ${withLog ? 'bodies logged' : 'no log'}, ${R.between()}` +
      ` (node ${process.version}); load average ${R.loadAverage()}`);
    let sink = 0;
    if (endToEnd !== null) {
      console.log(`end to end: skipped (${endToEnd})`);
    } else {
      R.report('end to end (HTTP on loopback)', ['inventories', 'fetch in a worker + JSON.parse (peer)'],
        await R.interleave([
          { run: () => { sink += accounting.inventories(account).positionSummaries.length; } },
          { run: async () => { sink += (await peer()).positionSummaries.length; } },
        ], { rounds }), mb);
    }
    // Each given the body as it holds it once read: the library as bytes,
    // JSON.parse as a string (bench/order_list.js says why).
    const bytes = Buffer.from(body);
    assert.deepStrictEqual(probe.positionsFromJson(bytes), expected);
    R.report('in memory (the body already read)', ['read + objects', '  of which the read', 'JSON.parse (peer)'],
      await R.interleave([
        { run: () => { sink += probe.positionsFromJson(bytes).positionSummaries.length; } },
        { run: () => { sink += probe.positionsReadOnly(bytes); } },
        { run: () => { sink += JSON.parse(body).positionSummaries.length; } },
      ], { rounds }), mb);
    if (sink === 0) console.log('');
  } finally {
    await worker.terminate();
    await broker.stop();
    process.chdir(path.dirname(dir));
    fs.rmSync(dir, { recursive: true, force: true });  // the log grows by the body at every call
  }
  if (withLog) {
    spawnSync(process.execPath, [...process.execArgv, __filename, ...process.argv.slice(2)],
      { stdio: 'inherit', env: { ...process.env, TELLSAR_BENCH_NO_LOG: '1' } });
  }
}

main().catch((e) => { console.error(e); process.exitCode = 1; });
