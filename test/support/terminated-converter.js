'use strict';
// A child process whose worker threads convert a long order list over and
// over (read whole, streamed, and as a record with its list streamed) while
// the main thread terminates each one at a varied moment:
// `node terminated-converter.js PROBE_PATH plain|spin ROUNDS`. With "spin" a
// setter on Object.prototype (orgQty, tDate) spins inside the builder at every record. Prints
// the rounds survived and exits 0 when the process lived through them all.
const { Worker } = require('node:worker_threads');

const [probePath, mode, rounds] = [process.argv[2], process.argv[3], Number(process.argv[4])];

// 1,000 orders: a tape past what is copied rather than lent.
const body = JSON.stringify({ intradayOrders: Array.from({ length: 1000 }, (_, i) => ({
  marketType: '1', priceType: '0', orderPrice: i / 4, orgQty: i, filledQty: 0, celQty: 0, canCancel: i % 2 === 0,
  orderNo: `N${i}`, symbol: `${2330 + (i % 50)}`, workDate: '20240502' })) });
const holdings = JSON.stringify(require('./accounting').positions(200, 1));

const source = `
  const { parentPort, workerData: d } = require('node:worker_threads');
  const probe = require(d.probePath);
  if (d.mode === 'spin') {
    for (const key of ['orgQty', 'tDate']) {
      Object.defineProperty(Object.prototype, key, { configurable: true, set(v) {
        for (let k = 0; k < 200; k++);
        Object.defineProperty(this, key, { value: v, writable: true, enumerable: true, configurable: true });
      } });
    }
  }
  // A call per conversion: the worker's end is taken up at a call's entry
  // (a bare loop takes it up only now and then).
  const convert = (n) => {
    if (n % 3 === 0) probe.listRoad('orders', d.body);
    else if (n % 3 === 1) probe.listRoad('orders', d.body, 256);
    else probe.listRoad('positions', d.holdings, 256);
  };
  parentPort.postMessage('ready');
  for (let n = 0; ; n++) convert(n);
`;

async function round(k) {
  const worker = new Worker(source, { eval: true, workerData: { probePath, mode, body, holdings } });
  worker.on('error', () => {});
  await new Promise((resolve) => worker.once('message', resolve));
  // 0 to 9 ms into the loop: each phase of a conversion gets hit.
  await new Promise((resolve) => setTimeout(resolve, k % 10));
  await worker.terminate();
}

(async () => {
  let survived = 0;
  // A few workers at once, so that the rounds stay within a few seconds.
  const parallel = 4;
  for (let k = 0; k < rounds; k += parallel) {
    await Promise.all(Array.from({ length: Math.min(parallel, rounds - k) }, (_, j) => round(k + j)));
    survived = Math.min(rounds, k + parallel);
  }
  console.log(`survived ${survived}`);
})();
