'use strict';
// How notifications reach the program: in the order they arrived across all
// four callbacks, the end last; a slice at a time, so that the event loop
// turns while a long burst is delivered, also when callbacks turn slow and
// when many CoreSdks deliver at once, none of them starved nor stalled by
// another's collection; to the function registered at the time of each
// call; and on past a callback that throws.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer, textFrame } = require('../support/ws-peer');
const { closeFrame } = require('../support/raw-ws-peer');
const { loadInFreshDir } = require('../support/addon');
const { ack, mat } = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');
const { sleep, waitFor } = require('../support/wait');
const { LogWatch } = require('../support/log-watch');

const { sdk: { CoreSdk }, dir } = loadInFreshDir();
const child = path.join(__dirname, '..', 'support', 'ws-delivery-child.js');
const wakeChild = path.join(__dirname, '..', 'support', 'ws-wake-child.js');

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

// Between two timer ticks, while `calls` (performance.now() of each) were
// being made: the most calls, and the longest time. The count is what tells:
// a machine too busy to run this thread stretches the time, but cannot make
// one turn of the loop deliver more.
function betweenTicks(calls, ticks) {
  const first = calls[0];
  const last = calls.at(-1);
  const marks = [first, ...ticks.filter((t) => t > first && t < last), last];
  let most = 0;
  let j = 0;
  for (let i = 1; i < marks.length; i += 1) {
    let n = 0;
    for (; j < calls.length && calls[j] <= marks[i]; j += 1) n += 1;
    most = Math.max(most, n);
  }
  const gap = Math.max(...marks.slice(1).map((t, i) => t - marks[i]));
  return { most, said: `${Math.round(gap)} ms without a tick in ${Math.round(last - first)} ms of delivery` };
}

test('a callback slower than the stream: the event loop turns throughout, each notification once, in order', async () => {
  const n = 60000;
  const sdk = new CoreSdk(peer.url);
  let delivered = 0;
  const calls = [];
  const wrong = [];
  sdk.setOnOrder((err, v) => {
    calls.push(performance.now());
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
  // Some six slices between two ticks, not the whole stream.
  const { most, said } = betweenTicks(calls, ticks);
  assert.ok(most < 10000, `${most} calls between two ticks; ${said}`);
  await peer.close(1000);
});

test('callbacks that turn slow in the middle of a burst: the loop still turns after each slow one', async () => {
  const n = 4000;
  const fast = 3000;
  const slow = 60;  // of 20 ms each, then fast again
  const sdk = new CoreSdk(peer.url);
  const calls = [];
  sdk.setOnOrder(() => {
    calls.push(performance.now());
    if (calls.length > fast && calls.length <= fast + slow) busy(20000);
  });
  sdk.connectWebsocket();
  const ticks = [];
  const timer = setInterval(() => ticks.push(performance.now()), 5);
  try {
    await peer.stream(ack('S{i}'), n, 0);
    await waitFor('the stream', () => calls.length >= n, 30000);
  } finally {
    clearInterval(timer);
  }
  // One slow call a turn, and a turn has a tick: not the run of them a piece
  // of fast ones would take.
  const { most, said } = betweenTicks(calls.slice(fast, fast + slow), ticks);
  assert.ok(most <= 3, `${most} slow calls between two ticks; ${said}`);
  await peer.close(1000);
});

test('many CoreSdks delivering at once share one slice per turn of the loop: timers keep their pace', async () => {
  const sdks = 32;
  const n = 2000;
  await peer.greet(Array.from({ length: n }, (_, i) => ack(`G{k}-${i}`)));
  const calls = [];
  const wrong = [];
  const kept = [];
  // Ticking before the first delivery can start.
  const ticks = [];
  const timer = setInterval(() => ticks.push(performance.now()), 5);
  try {
    for (let k = 0; k < sdks; k += 1) {
      const sdk = new CoreSdk(peer.url);
      let next = 0;
      sdk.setOnOrder((err, v) => {
        calls.push(performance.now());
        if (v.orderNo !== `G${k}-${next}` && wrong.length < 10) wrong.push(`${v.orderNo} where G${k}-${next} was due`);
        next += 1;
        busy(20);
      });
      sdk.connectWebsocket();
      kept.push(sdk);
    }
    await peer.greet([]);
    await waitFor('every burst', () => calls.length >= sdks * n, 30000);
  } finally {
    clearInterval(timer);
    await peer.greet([]);
  }
  assert.deepEqual(wrong, []);
  // A slice of 20 us calls is some 400; one for each CoreSdk would be 32 times that.
  const { most, said } = betweenTicks(calls, ticks);
  assert.ok(most < 2000, `${most} calls between two ticks; ${said}`);
  for (let k = 0; k < sdks; k += 1) await peer.close(1000, '', k - sdks);
});

test('CoreSdks with all of their bursts read: each gets its turn before any is done, in order, the end last', async () => {
  const sdks = 8;
  const n = 2000;
  const watch = new LogWatch(dir);
  await peer.greet(Array.from({ length: n }, (_, i) => ack(`H{k}-${i}`)), 1000);
  const runs = [];
  try {
    for (let k = 0; k < sdks; k += 1) {
      const sdk = new CoreSdk(peer.url);
      const run = { sdk, calls: [], first: null, last: null };
      sdk.setOnOrder((err, v) => {
        run.first ??= performance.now();
        run.last = performance.now();
        run.calls.push(v.orderNo);
        busy(20);
      });
      sdk.setOnDisconnected((err, text) => run.calls.push(text));
      sdk.connectWebsocket();
      runs.push(run);
    }
  } finally {
    await peer.greet([]);
  }
  // All of it read before any is delivered: every CoreSdk has work from the start.
  watch.blockUntil('every burst read', () => watch.countRead('"orderNo":"H') === sdks * n);
  await waitFor('every end', () => runs.every((r) => r.calls.at(-1) === 'Shutdown'), 30000);
  await sleep(100);
  runs.forEach((r, k) => sameCalls(r.calls, [...Array.from({ length: n }, (_, i) => `H${k}-${i}`), 'Shutdown']));
  const firsts = Math.max(...runs.map((r) => r.first));
  const lasts = Math.min(...runs.map((r) => r.last));
  assert.ok(firsts < lasts, `one CoreSdk was done ${Math.round(firsts - lasts)} ms before another began`);
});

test('a CoreSdk collected while first in line for the next turn: the one behind it is still delivered', async (t) => {
  for (const thread of ['main', 'worker']) {
    await t.test(`on the ${thread} thread`, async () => {
      const args = thread === 'worker' ? ['worker'] : [];
      const { lines, code } = await runChildLines(wakeChild, args, { nodeArgs: ['--expose-gc'], timeoutMs: 60000 });
      assert.equal(code, 0);
      const [r] = lines;
      // Each CoreSdk's own calls in order; which goes first is the slice's turn order.
      sameCalls(r.calls.filter((c) => c.startsWith('a ')), [...Array.from({ length: 20 }, (_, i) => `a A${i}`), 'a Shutdown']);
      assert.ok(r.calls.includes('b B0'), `B's first call is missing: ${r.calls}`);
      assert.ok(r.aCollected, 'A was never collected');
      assert.equal(r.delivered, r.owed, `B had ${r.delivered} of ${r.owed} calls after ${r.turns} turns`);
    });
  }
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
  const watch = new LogWatch(dir);
  watch.blockUntil('the burst read', () => watch.countRead('"orderNo":"R') === n);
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
