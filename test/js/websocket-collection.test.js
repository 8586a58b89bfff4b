'use strict';
// A CoreSdk whose callbacks close over it is collected once the program lets
// it go, connected and ended or never connected, and leaves no thread or
// descriptor behind: the callbacks are the program's references, not roots.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { runChildLines } = require('../support/child-lines');

const child = path.join(__dirname, '..', 'support', 'ws-collection-child.js');
const count = 100;

test('100 CoreSdk objects whose callbacks refer to them, let go one after another, are collected', async (t) => {
  const peer = await WsPeer.start();
  // Each connection is sent its acknowledgement and closed with 1000 at once.
  await peer.greet([notes.ack('sdk{k}')], 1000);
  try {
    for (const mode of ['connected', 'unconnected']) {
      await t.test(mode, async () => {
        const { lines, code } = await runChildLines(child, [peer.url, mode, String(count)], { nodeArgs: ['--expose-gc'] });
        assert.equal(code, 0);
        const [r] = lines;
        assert.deepEqual(r.wrong, []);
        // Connected, the child collects only once the threads and descriptors
        // are back to their counts before the first connection: a connection
        // that kept either would leave it waiting until the timeout.
        assert.ok(r.collected >= count - 5,
          `${r.collected} of ${count} collected; threads ${r.threads.join(' -> ')}, descriptors ${r.fds.join(' -> ')}`);
      });
    }
  } finally {
    await peer.stop();
  }
});
