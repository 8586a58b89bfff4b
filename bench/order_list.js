'use strict';
// How fast a large order list reaches a program, next to what a program can
// do on its own in the same run.
//
//   node bench/order_list.js [records] [rounds]
//
// 1. Conversion: the intraday order body read and written as a JavaScript
//    array (through the test probe module) against JSON.parse of the body.
//    Each is given the body as it holds it once read: the library as bytes
//    (a Buffer, read where it lies, as it reads what its HTTP client holds),
//    JSON.parse as a string (as fetch gives it). The library from a string
//    (copied into native memory first, work it never does) is shown too.
// 2. End to end: Stock.getOrderResults against the simulated broker (HTTP on
//    loopback, reading, JavaScript objects) against the same body fetched in
//    a worker thread and JSON.parse'd on the main thread.
// Measured as bench/rounds.js says (interleaved rounds, first contender
// rotated, the log written out between turns; medians with their range). The
// objects are checked to be the ones the body describes (values and key order)
// before anything is timed.
//
//   node --expose-gc bench/order_list.js [records] [rounds]
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure.
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { addonPath, freshDir } = require('../test/support/addon');
const R = require('./rounds');

const records = Number(process.argv[2] || 10000);
const rounds = Number(process.argv[3] || 21);

const { record, checkSame } = require('./order_rows');

const wire = Array.from({ length: records }, (_, i) => record(i));
const body = JSON.stringify({ intradayOrders: wire });
const mb = Buffer.byteLength(body) / 1e6;

async function conversion() {
  const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));
  const bytes = Buffer.from(body);
  checkSame(probe.intradayOrdersFromJson(bytes), wire, 'probe');
  checkSame(probe.intradayOrdersFromJson(body), wire, 'probe, from a string');
  let sink = 0;
  const figures = await R.interleave([
    { run: () => { sink += probe.intradayOrdersFromJson(bytes).length; } },
    { run: () => { sink += probe.intradayOrdersReadOnly(bytes); } },
    { run: () => { sink += probe.intradayOrdersFromJson(body).length; } },
    { run: () => { sink += JSON.parse(body).intradayOrders.length; } },
  ], { rounds, warmUp: 3 });
  R.report('conversion (body already in memory)',
    ['read + JavaScript array', '  of which the read', 'read + array, from a string', 'JSON.parse (peer)'], figures, mb);
  return sink;
}

// A worker that fetches a URL and posts the text back, as a program would.
function fetcher() {
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    parentPort.on('message', async ({ url, headers }) => {
      const res = await fetch(url, { headers });
      parentPort.postMessage(await res.text());
    });`, { eval: true });
  return {
    get: (url, headers) => new Promise((resolve) => {
      worker.once('message', resolve);
      worker.postMessage({ url, headers });
    }),
    stop: () => worker.terminate(),
  };
}

async function endToEnd() {
  const { Broker } = require('../test/support/broker');
  const S = require('../test/support/scenarios');
  const { customer } = require('../test/support/certs');
  const { CoreSdk } = require(addonPath);
  const dir = freshDir('tellsar-bench-');
  process.chdir(dir);
  // The log grows by the body at every call.
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

  const route = 'GET /api/Sdk/Order/IntradayOrders';
  const broker = await Broker.start({ ...S.loginRoutes(), [route]: { body } });
  const sdk = new CoreSdk(broker.url);
  const account = sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des)[0];
  const stock = sdk.stock;
  try {
    stock.getOrderResults(account);
  } catch (e) {
    await broker.stop();
    console.log(`end to end: skipped (${e.message})`);
    return 0;
  }
  checkSame(stock.getOrderResults(account), wire, 'getOrderResults');
  const [req] = (await broker.requests()).filter((r) => `${r.method} ${r.path}` === route);
  const url = broker.url + req.target;
  const headers = Object.fromEntries(req.headers.filter(([k]) => !/^(host|connection|content-length)$/i.test(k)));

  const peer = fetcher();
  const text = await peer.get(url, headers);
  assert.deepStrictEqual(JSON.parse(text).intradayOrders, wire, 'fetch');
  let sink = 0;
  const figures = await R.interleave([
    { run: () => { sink += stock.getOrderResults(account).length; } },
    { run: async () => { sink += JSON.parse(await peer.get(url, headers)).intradayOrders.length; } },
  ], { rounds, warmUp: 3 });
  await peer.stop();
  await broker.stop();
  R.report('end to end (HTTP on loopback, every answer logged)',
    ['getOrderResults', 'worker fetch + JSON.parse (peer)'], figures, mb);
  return sink;
}

(async () => {
  console.log(`order list: ${records} records, ${mb.toFixed(2)} MB; median (min–max) of ${rounds} interleaved rounds, ` +
    `first contender rotated, ${R.between()} (node ${process.version}); load average ${R.loadAverage()}`);
  const sink = (await conversion()) + (await endToEnd());
  if (sink === 0) console.log('');
})();
