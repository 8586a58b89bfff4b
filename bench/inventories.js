'use strict';
// How fast a large positions answer reaches a program: `inventories` end to
// end (HTTP on loopback, reading, JavaScript objects) for 2,000 holdings with
// their detail rows, next to the plain JavaScript road in the same run: fetch
// the same body from the same server in a worker, JSON.parse it on the main
// thread.
//
//   node bench/inventories.js [holdings] [details per holding] [rounds]
//
// The HTTP layer logs every answer body to program.log, base64-encoded, on the
// log's own thread. The run is repeated in a child process without a log
// (./log cannot be made there) to show what the log still costs.
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { performance } = require('node:perf_hooks');
const { Broker } = require('../test/support/broker');
const { addonPath, loadInFreshDir } = require('../test/support/addon');
const { customer } = require('../test/support/certs');
const S = require('../test/support/scenarios');
const A = require('../test/support/accounting');

const holdings = Number(process.argv[2] || 2000);
const details = Number(process.argv[3] || 2);
const rounds = Number(process.argv[4] || 15);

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
    assert.deepStrictEqual(accounting.inventories(account), expected);

    const ours = [];
    const theirs = [];
    let sink = 0;
    for (let i = 0; i < rounds + 2; ++i) {  // two warm-up rounds each
      let t0 = performance.now();
      sink += accounting.inventories(account).positionSummaries.length;
      if (i >= 2) ours.push(performance.now() - t0);
      // The log's thread writes our body record now; let it finish so that it
      // neither slows the peer's round nor queues behind our next one.
      if (withLog) await new Promise((resolve) => setTimeout(resolve, 150));
      t0 = performance.now();
      sink += (await peer()).positionSummaries.length;
      if (i >= 2) theirs.push(performance.now() - t0);
    }
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // The split, from the body in memory: the reading with and without the objects.
    const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));
    const inMemory = [];
    const readOnly = [];
    for (let i = 0; i < rounds + 2; ++i) {
      let t0 = performance.now();
      sink += probe.positionsFromJson(body).positionSummaries.length;
      if (i >= 2) inMemory.push(performance.now() - t0);
      t0 = performance.now();
      sink += probe.positionsReadOnly(body);
      if (i >= 2) readOnly.push(performance.now() - t0);
    }
    const tOurs = median(ours);
    const tPeer = median(theirs);
    const mb = Buffer.byteLength(body) / 1e6;
    const line = (name, ms) => `${name.padEnd(40)} ${ms.toFixed(2).padStart(9)} ms  ${(mb / (ms / 1000)).toFixed(1).padStart(7)} MB/s`;
    console.log(`inventories: ${holdings} holdings x ${details} detail rows, ${mb.toFixed(2)} MB, ` +
      `median of ${rounds} rounds (node ${process.version}), ${withLog ? 'bodies logged' : 'no log'}`);
    console.log(line('inventories (HTTP + read + objects)', tOurs));
    console.log(line('  of which read + objects (no HTTP)', median(inMemory)));
    console.log(line('  of which the read alone', median(readOnly)));
    console.log(line('fetch in a worker + JSON.parse (peer)', tPeer));
    console.log(`ratio (peer time / our time): ${(tPeer / tOurs).toFixed(2)}`);
    if (sink === 0) console.log('');
  } finally {
    await worker.terminate();
    await broker.stop();
    process.chdir(path.dirname(dir));
    fs.rmSync(dir, { recursive: true, force: true });  // the log grows by the body at every call
  }
  if (withLog) {
    spawnSync(process.execPath, [__filename, ...process.argv.slice(2)],
      { stdio: 'inherit', env: { ...process.env, TELLSAR_BENCH_NO_LOG: '1' } });
  }
}

main().catch((e) => { console.error(e); process.exitCode = 1; });
