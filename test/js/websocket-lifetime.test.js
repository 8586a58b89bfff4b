'use strict';
// What keeps a program with a notification connection alive: the open
// connection holds its CoreSdk and the process, as a socket does, through any
// collection; once its end is reported nothing of it holds either.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');

const child = path.join(__dirname, '..', 'support', 'ws-lifetime-child.js');

// Runs the child, which must exit by itself within `timeoutMs`.
const runChild = (args, onLine, timeoutMs = 15000) => runChildLines(child, args, { nodeArgs: ['--expose-gc'], onLine, timeoutMs });

const key = (line) => Object.keys(line)[0];

test('an open connection keeps its CoreSdk through collections; after its end the process exits by itself', async (t) => {
  const peer = await WsPeer.start();
  const shutdown = ['disconnected', 'Shutdown'];
  const cases = [
    { name: 'closed by the server (1000)', end: () => peer.close(1000, 'bye'), want: shutdown },
    { name: 'dropped by the server', end: () => peer.terminate(), want: shutdown },
    { name: 'closed with 4000 (an error)', end: () => peer.close(4000), want: ['error', 'receiving on a closed channel'] },
    { name: 'replaced by a second connection, which the server closes', connections: 2, end: () => peer.close(1000), want: shutdown },
    { name: 'referred to by a global (nothing collected)', held: true, end: () => peer.close(1000), want: shutdown },
  ];
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const connections = c.connections || 1;
        const before = (await peer.state()).connections.length;
        let sent = false;
        const { lines, code, signal } = await runChild([peer.url, String(connections), ...(c.held ? ['held'] : [])],
          async (line, all) => {
            // Notifications only once collections have run with the connection open.
            if (!sent && all.some((l) => l.connected === connections) && all.some((l) => l.collections)) {
              sent = true;
              await peer.send([{ text: notes.ack('after-gc') }]);
            }
            if (line.order) await c.end();
          });
        assert.equal(signal, null);
        assert.equal(code, 0);
        const events = lines.filter((l) => !('connected' in l) && !('collections' in l));
        const expected = [{ order: 'after-gc' }, { end: c.want }];
        if (!c.held) expected.push({ collected: true });
        assert.deepEqual(events, expected, JSON.stringify(lines));
        const state = await peer.state();
        assert.equal(state.connections.length - before, connections);
        assert.ok(state.connections.slice(before).every((conn) => conn.closed !== null), 'every socket closed');
      });
    }
  } finally {
    await peer.stop();
  }
});

test('callbacks registered around a failed connectWebsocket keep nothing alive', async () => {
  // Nothing listens on port 1: connectWebsocket throws, and the child goes on
  // with its CoreSdk held by a global.
  const { lines, code, signal } = await runChild(['http://127.0.0.1:1', '1', 'held'], () => {});
  assert.deepEqual([code, signal], [0, null]);
  const events = lines.filter((l) => key(l) !== 'collections');
  assert.equal(events.length, 1, JSON.stringify(lines));
  assert.match(events[0].error, /^GenericFailure, /);
});
