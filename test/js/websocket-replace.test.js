'use strict';
// A connection replaced by connectWebsocket() never delivers after its
// successor has: what it had read by then comes first, each connection's
// notifications in order, none twice; what it had read is not lost, and its
// end is not reported; one that fails leaves the first going.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');
const { loadInFreshDir } = require('../support/addon');
const { LogWatch } = require('../support/log-watch');
const { sleep, waitFor } = require('../support/wait');

const { sdk: { CoreSdk }, dir } = loadInFreshDir();

const child = path.join(__dirname, '..', 'support', 'ws-replace-child.js');
const connections = 100;

// What is wrong with `order`, the orderNos "c<k>-<i>" as they reached the
// callback: a connection's after a later one's (once per run of them), or
// other than the next of its own (out of order, twice, or one left out).
function faults(order) {
  const wrong = [];
  const due = [];  // per connection, the <i> due next
  let latest = -1;
  let late = null;  // the connection of the run of late ones going on
  for (const no of order) {
    const [, k, i] = /^c(\d+)-(\d+)$/.exec(no).map(Number);
    if (k < latest && late !== k) wrong.push(`${no} after c${latest}'s`);
    late = k < latest ? k : null;
    latest = Math.max(latest, k);
    if (i !== (due[k] || 0)) wrong.push(`${no} where c${k}-${due[k] || 0} was due`);
    due[k] = i + 1;
  }
  return wrong;
}

test('a replaced connection never delivers after its successor', async () => {
  const peer = await WsPeer.start();
  try {
    // Every open connection is streamed to, and each replaced one is sent a
    // burst just before its successor's upgrade is answered: it has much in
    // hand when it is replaced.
    await peer.flood(notes.ack('c{k}-{i}'), { batch: 20, intervalMs: 1, ahead: 3000 });
    const { lines, code } = await runChildLines(child, [peer.url, String(connections), '15'], { timeoutMs: 120000 });
    await peer.floodStop();
    assert.equal(code, 0);
    const { order } = lines[0];
    assert.ok(order.some((no) => no.startsWith(`c${connections - 1}-`)), 'the last connection delivers');
    const wrong = faults(order);
    assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} faults, the first 10 shown`);
  } finally {
    await peer.stop();
  }
});

// Each connection is sent its burst as it opens; the program replaces the
// first once all of that burst has been read (logged), but before it has all
// been delivered.
test('what a replaced connection had read is delivered, in order, before its successor\'s; its end is not', async (t) => {
  const n = 2000;
  const watch = new LogWatch(dir);
  const stops = () => watch.poll().filter((r) => r.includes('====stop callback loop====')).length;
  const cases = [
    {
      name: 'replaced from inside a callback, the first of them slow',
      onOrder(sdk, count, c) {
        if (count === 1) watch.blockUntil('the first burst read', () => watch.countRead(`"${c.tag}0-`) === n);
        if (count === 10) sdk.connectWebsocket();
      },
    },
    {
      name: 'replaced by the main thread after a slow call',
      main(sdk, c) {
        watch.blockUntil('the first burst read', () => watch.countRead(`"${c.tag}0-`) === n);
        sdk.connectWebsocket();
      },
    },
    {
      name: 'replaced once it had ended, its end not yet delivered',
      close: 1000,
      main(sdk, c) {
        watch.blockUntil('the first connection to end', () => watch.countRead(`"${c.tag}0-`) === n && stops() > c.stops);
        sdk.connectWebsocket();
      },
    },
  ];
  const peer = await WsPeer.start();
  try {
    for (const [j, c] of cases.entries()) {
      await t.test(c.name, async () => {
        c.tag = `t${j}c`;
        c.stops = stops();
        await peer.greet(Array.from({ length: n }, (_, i) => notes.ack(`${c.tag}{k}-${i}`)), c.close);
        const sdk = new CoreSdk(peer.url);
        const calls = [];
        sdk.setOnOrder((err, v) => {
          calls.push(v.orderNo);
          c.onOrder?.(sdk, calls.length, c);
        });
        sdk.setOnError((err, text) => calls.push(`error ${text}`));
        sdk.setOnDisconnected((err, text) => calls.push(`disconnected ${text}`));
        sdk.connectWebsocket();
        c.main?.(sdk, c);
        await waitFor('the second burst', () => calls.includes(`${c.tag}1-${n - 1}`), 20000);
        await peer.greet([]);
        if (!c.close) await peer.close(1000);
        await waitFor('the end', () => calls.at(-1) === 'disconnected Shutdown');
        await sleep(100);
        const expected = [0, 1].flatMap((k) => Array.from({ length: n }, (_, i) => `${c.tag}${k}-${i}`));
        expected.push('disconnected Shutdown');
        let i = 0;
        while (i < expected.length && calls[i] === expected[i]) i += 1;
        assert.ok(i === expected.length && calls.length === expected.length,
          `call ${i} is ${calls[i]} where ${expected[i]} was due (${calls.length} calls for ${expected.length})`);
      });
    }
  } finally {
    await peer.stop();
  }
});

test('a replacement that fails throws and leaves the first connection going: its notifications and its end delivered', async (t) => {
  const n = 100;
  const cases = [
    { name: 'an upgrade answered 500', refuse: (peer) => peer.refuseNext(500), thrown: /^GenericFailure, HTTP error: 500 / },
    { name: 'a port that no longer listens', refuse: (peer) => peer.unlisten(), thrown: /Connection refused$/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const peer = await WsPeer.start();
      try {
        const sdk = new CoreSdk(peer.url);
        const calls = [];
        sdk.setOnOrder((err, v) => calls.push(v.orderNo));
        sdk.setOnError((err, text) => calls.push(`error ${text}`));
        sdk.setOnDisconnected((err, text) => calls.push(`disconnected ${text}`));
        sdk.connectWebsocket();
        await peer.burst(notes.ack('before{i}'), n);
        await c.refuse(peer);
        assert.throws(() => sdk.connectWebsocket(), (e) => c.thrown.test(e.message));
        await peer.burst(notes.ack('after{i}'), n);
        await peer.close(1000);
        await waitFor('the end', () => calls.at(-1) === 'disconnected Shutdown');
        await sleep(100);
        const expected = ['before', 'after'].flatMap((tag) => Array.from({ length: n }, (_, i) => `${tag}${i}`));
        assert.deepEqual(calls, [...expected, 'disconnected Shutdown']);
      } finally {
        await peer.stop();
      }
    });
  }
});
