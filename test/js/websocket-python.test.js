'use strict';
// The notification connection against a second WebSocket implementation
// (Debian's python3-websockets): what it sends is delivered in order, and the
// close frame it sends decides how the connection ends.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const { loadInFreshDir, collectGarbage } = require('../support/addon');

const python = '/usr/bin/python3';
const hasPeer = spawnSync(python, ['-c', 'import websockets'], { stdio: 'ignore' }).status === 0;
const { sdk: m } = loadInFreshDir();

const { ack, mat, recordAll } = require('../support/notifications');
const { sleep, waitFor } = require('../support/wait');

let peer;
let port;
const paths = [];
test.before(async () => {
  if (!hasPeer) return;
  peer = spawn(python, [path.join(__dirname, '..', 'support', 'py_ws_peer.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  let buf = '';
  peer.stdout.on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\n')) >= 0; buf = buf.slice(i + 1)) {
      const line = JSON.parse(buf.slice(0, i));
      if (line.port) port = line.port;
      if (line.path) paths.push(line.path);
    }
  });
  await waitFor('the peer to listen', () => port);
});
test.after(async () => {
  await collectGarbage();
  if (peer) peer.stdin.end();
});

// A CoreSdk whose connection follows `plan` on the peer; `segment` names
// the connection in the peer's path records.
function connect(plan) {
  const segment = Buffer.from(JSON.stringify(plan)).toString('base64url');
  const sdk = new m.CoreSdk(`http://127.0.0.1:${port}/${segment}`);
  const calls = recordAll(sdk);
  sdk.connectWebsocket();
  return { sdk, calls, segment };
}

test('a second implementation: notifications in order, then the close frame decides the end', { skip: !hasPeer && 'no python3-websockets' }, async (t) => {
  // The burst's messages as the peer sends them: acknowledgements and fills by turns.
  const burst = (n) => Array.from({ length: n }, (_, i) => ['text', (i % 2 ? mat : ack)(`N${i}`)]);
  const cases = [
    { name: 'a burst then close 1000', plan: [['burst', 2000, ack(''), mat('')], ['close', 1000, 'bye']], texts: burst(2000), end: ['disconnected', null, 'Shutdown'] },
    { name: 'close 1001: an abnormal end', plan: [['text', ack('A1')], ['close', 1001, 'away']], end: ['error', null, 'receiving on a closed channel'] },
    { name: 'close 4000: an abnormal end', plan: [['text', mat('F1')], ['close', 4000, 'odd']], end: ['error', null, 'receiving on a closed channel'] },
    { name: 'TCP dropped after a message: Shutdown', plan: [['text', ack('A1')], ['drop']], end: ['disconnected', null, 'Shutdown'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { sdk, calls, segment } = connect(c.plan);
      const texts = (c.texts || c.plan).filter(([k]) => k === 'text').map(([, s]) => JSON.parse(s));
      await waitFor('the end of the connection', () => calls.some(([slot]) => slot === 'disconnected' || slot === 'error'));
      // The peer prints the path on its own stdout, which may be read after the
      // connection has ended.
      const target = await waitFor('the peer\'s record of this connection\'s path',
        () => paths.find((p) => p.split('/')[1] === segment));
      assert.equal(target.slice(segment.length + 1), '/well-formed-order-reporter?access_token=');
      // The four callbacks are called in the order their messages arrived, the
      // end last and once.
      assert.deepEqual(calls.map(([slot, err, v]) => [slot, err, slot === 'order' || slot === 'filled' ? v.orderNo : v]),
        [...texts.map((n) => [n.kind === 'ACK' ? 'order' : 'filled', null, n.orderNo]), c.end]);
      await sleep(100);
      assert.equal(calls.length, texts.length + 1, 'nothing after the end');
      assert.ok(sdk);
    });
  }
});
