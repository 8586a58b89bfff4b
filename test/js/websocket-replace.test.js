'use strict';
// A connection replaced by connectWebsocket() never delivers after its
// successor has: what it had read by then comes first or not at all, each
// connection's notifications in order, none twice.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');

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
    const { lines, code } = await runChildLines(child, [peer.url, String(connections), '15'], { timeoutMs: 30000 });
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
