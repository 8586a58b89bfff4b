'use strict';
// How notifications reach the program: in the order they arrived across all
// four callbacks, the end last; a slice at a time, so that the event loop
// turns while a long burst is delivered; to the function registered at the
// time of each call; and on past a callback that throws.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer, textFrame } = require('../support/ws-peer');
const { closeFrame } = require('../support/raw-ws-peer');
const { loadInFreshDir } = require('../support/addon');
const { ack, mat } = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');
const { sleep, waitFor } = require('../support/wait');

const { sdk: { CoreSdk } } = loadInFreshDir();
const child = path.join(__dirname, '..', 'support', 'ws-delivery-child.js');

let peer;
test.before(async () => { peer = await WsPeer.start(); });
test.after(async () => { await peer.stop(); });

const busy = (us) => {
  const until = process.hrtime.bigint() + BigInt(us) * 1000n;
  while (process.hrtime.bigint() < until);
};
// Acknowledgements and fills alternating, "N<i>" each, as frames for one write.
const pairs = (n) => Array.from({ length: n }, (_, i) => [textFrame(ack(`N${i}`)), textFrame(mat(`N${i}`))]).flat();
const expectedPairs = (n) => Array.from({ length: n }, (_, i) => [`order N${i}`, `filled N${i}`]).flat();
// Long lists of calls: the first difference is what tells.
function sameCalls(actual, expected) {
  let i = 0;
  while (i < expected.length && actual[i] === expected[i]) i += 1;
  if (i === expected.length && actual.length === expected.length) return;
  assert.fail(`call ${i} is ${actual[i]} where ${expected[i]} was due (${actual.length} calls for ${expected.length}): `
    + `... ${actual.slice(Math.max(0, i - 2), i + 3).join(', ')} ...`);
}

test('a callback slower than the stream: the event loop turns throughout, each notification once, in order', async () => {
  const n = 60000;
  const sdk = new CoreSdk(peer.url);
  let delivered = 0;
  let first = null;
  let last = null;
  const wrong = [];
  sdk.setOnOrder((err, v) => {
    last = performance.now();
    first ??= last;
    if (v.orderNo !== `S${delivered}` && wrong.length < 10) wrong.push(`${v.orderNo} as call ${delivered}`);
    delivered += 1;
    busy(20);
  });
  sdk.connectWebsocket();
  const ticks = [];
  const timer = setInterval(() => ticks.push(performance.now()), 50);
  try {
    await peer.stream(ack('S{i}'), n, 0);
    await waitFor('the stream', () => delivered >= n, 60000);
    await sleep(100);
  } finally {
    clearInterval(timer);
  }
  assert.deepEqual(wrong, []);
  assert.equal(delivered, n);
  // The longest time without a tick while the stream was being delivered.
  const marks = [first, ...ticks.filter((t) => t > first && t < last), last];
  const gap = Math.max(...marks.slice(1).map((t, i) => t - marks[i]));
  assert.ok(gap < 250, `${Math.round(gap)} ms without a tick in ${Math.round(last - first)} ms of delivery`);
  await peer.close(1000);
});

test('the four callbacks are called in the order their messages arrived, the end last, however they were set', async (t) => {
  const n = 200;
  const slots = {
    order: 'setOnOrder', filled: 'setOnFilled', error: 'setOnError', disconnected: 'setOnDisconnected',
  };
  const setOrders = [
    ['order', 'filled', 'error', 'disconnected'],
    ['disconnected', 'error', 'filled', 'order'],
    ['filled', 'disconnected', 'order', 'error'],
  ];
  const ends = [
    [1000, 'disconnected Shutdown'],
    [4000, 'error receiving on a closed channel'],
  ];
  for (const setOrder of setOrders) {
    for (const [code, end] of ends) {
      await t.test(`set as ${setOrder.join(', ')}; closed with ${code}`, async () => {
        const sdk = new CoreSdk(peer.url);
        const calls = [];
        for (const slot of setOrder) {
          sdk[slots[slot]]((err, v) => calls.push(`${slot} ${typeof v === 'string' ? v : v.orderNo}`));
        }
        sdk.connectWebsocket();
        await peer.send([{ raw: [...Buffer.concat([...pairs(n), closeFrame(code)])] }]);
        await waitFor('every call', () => calls.length >= 2 * n + 1);
        await sleep(100);
        sameCalls(calls, [...expectedPairs(n), end]);
      });
    }
  }
});

test('a callback that registers another in the middle of a burst: the rest go to the new one, none lost, none twice', async () => {
  const n = 400;
  const sdk = new CoreSdk(peer.url);
  const calls = [];
  const later = (err, v) => calls.push(`later ${v.orderNo}`);
  sdk.setOnOrder((err, v) => {
    calls.push(`first ${v.orderNo}`);
    if (v.orderNo === 'R100') sdk.setOnOrder(later);
  });
  sdk.connectWebsocket();
  await peer.burst(ack('R{i}'), n);
  // All of it read before the first callback runs: the switch comes in the
  // middle of what is ready.
  busy(300000);
  await waitFor('every call', () => calls.length >= n);
  await sleep(100);
  sameCalls(calls, Array.from({ length: n }, (_, i) => `${i <= 100 ? 'first' : 'later'} R${i}`));
  await peer.close(1000);
});

test('a callback that throws in the middle of a burst: reported once, the rest still delivered in order, once each', async () => {
  const n = 200;
  const { lines, code } = await runChildLines(child, [peer.url, String(2 * n), 'N100'], {
    onLine: (l) => { if (l.connected) peer.send([{ raw: [...Buffer.concat(pairs(n))] }]); },
  });
  assert.equal(code, 0);
  assert.deepEqual(lines[0], { connected: true });
  assert.deepEqual(lines[1].uncaught, ['thrown at N100']);
  sameCalls(lines[1].calls, expectedPairs(n));
});
