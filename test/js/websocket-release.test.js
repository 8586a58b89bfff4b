'use strict';
// An ended connection gives back its socket and its reader thread at once,
// while the program still holds its CoreSdk; the CoreSdk then connects again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');

const child = path.join(__dirname, '..', 'support', 'ws-release-child.js');

test('an ended connection releases its socket and thread while its CoreSdk is held; a reconnect delivers', async (t) => {
  const peer = await WsPeer.start();
  const shutdown = ['disconnected', 'Shutdown'];
  const cases = [
    { name: 'dropped by the server', end: () => peer.terminate(), want: shutdown },
    { name: 'closed by the server with 1000', end: () => peer.close(1000), want: shutdown },
    { name: 'closed by the server with 4000', end: () => peer.close(4000), want: ['error', 'receiving on a closed channel'] },
  ];
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const { lines, code } = await runChildLines(child, [peer.url], {
          onLine: async (line) => {
            if (line.connected === 1) await c.end();
            if (line.connected === 2) await peer.send([{ text: notes.ack('again') }]);
          },
        });
        assert.equal(code, 0, JSON.stringify(lines));
        // The child reconnects only once no socket of the connection is open
        // and the threads are back to their count before connectWebsocket: a
        // connection that kept either would leave it waiting until the timeout.
        const [first, end, released, second, order] = lines;
        assert.deepEqual([first, end, Object.keys(released), second, order],
          [{ connected: 1 }, { end: c.want }, ['released'], { connected: 2 }, { order: 'again' }], JSON.stringify(lines));
      });
    }
  } finally {
    await peer.stop();
  }
});
