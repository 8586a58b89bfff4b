'use strict';
// The notification connection where a process or a worker of its own is
// needed: a throwing callback, a worker that ends with its connection open,
// TLS with trust roots taken from the environment, and a hand-cut server
// (whose faults could take a process down).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { WsPeer, textFrame } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { RawWsPeer, frame, closeFrame } = require('../support/raw-ws-peer');
const { addonPath, freshDir } = require('../support/addon');
const { runChildLines } = require('../support/child-lines');
const { waitFor } = require('../support/wait');
const { queues } = require('../support/tcp');

const child = path.join(__dirname, '..', 'support', 'ws-child.js');

// Runs ws-child.js; `onLine` sees each JSON line. Resolves with all of them.
const runChild = async (args, options) => (await runChildLines(child, args, options)).lines;

const ack = JSON.stringify({
  workDate: '20240102', orderDateTime: '20240102090001123', orgRequestNo: 'R0', sysCode: '4Z', requestNo: 'R1',
  isPreOrder: false, orgPreOrderNo: '', priceType: 0, orderPrice: 1, orgQty: 1, celQty: 0, canCancel: true,
  errCode: null, errMsg: '', act: 'N', beforeQty: 0, afterQty: 1, lineNo: '1', kind: 'ACK', account: '1',
  orderNo: 'T1', orgSysCode: '4Z', symbol: '2330', marketType: 1, buySell: 'B', orderType: '0', filledQty: 0,
  orderSeqNo: 'S1',
});

test('a callback that throws becomes the uncaught exception of its process', async () => {
  const peer = await WsPeer.start();
  try {
    const lines = await runChild([peer.url, 'throwing-callback'], {
      onLine: (l) => { if (l.connected) peer.close(1000); },
    });
    assert.deepEqual(lines, [{ connected: true }, { uncaught: 'thrown by the callback' }]);
  } finally {
    await peer.stop();
  }
});

test('a setter that throws on every other record of a run: each record converted once, then thrown or delivered once, in order', async (t) => {
  const n = 200;
  const no = (kind, i) => `${kind}${String(i).padStart(3, '0')}`;
  const cases = [
    ['acknowledgements', () => 'A'],
    ['acknowledgements and fills mixed', (i) => (i % 3 === 1 ? 'F' : 'A')],
  ];
  const peer = await WsPeer.start();
  try {
    for (const [name, kindOf] of cases) {
      await t.test(name, async () => {
        const all = Array.from({ length: n }, (_, i) => no(kindOf(i), i));
        // All in one write, so that they reach the callbacks as runs.
        const raw = Buffer.concat(all.map((o) => textFrame(o[0] === 'A' ? notes.ack(o) : notes.mat(o))));
        const lines = await runChild([peer.url, 'throwing-setter', String(n)], {
          onLine: (l) => { if (l.connected) peer.send([{ raw: [...raw] }]); },
        });
        assert.deepEqual(lines[0], { connected: true });
        const seen = lines[1];
        const converted = seen.setter.map(([o]) => o);
        assert.deepEqual([...converted].sort(), [...all].sort(), 'the setter ran once per record');
        const threw = seen.setter.filter(([, th]) => th).map(([o]) => o);
        assert.equal(threw.length, n / 2);
        assert.deepEqual(seen.uncaught, threw.map((o) => `thrown for ${o}`), 'each throw surfaced once, as it came');
        const fine = seen.setter.filter(([, th]) => !th).map(([o]) => o);
        for (const [slot, kind] of [['order', 'A'], ['filled', 'F']]) {
          const mine = fine.filter((o) => o[0] === kind);
          assert.deepEqual(seen[slot], [...mine].sort(), `${slot}: every other record delivered once, in arrival order`);
        }
      });
    }
  } finally {
    await peer.stop();
  }
});

test('Array.prototype\'s chain, hostile before a run of notifications or made so while it converts, never reaches the run', async (t) => {
  const n = 40;
  const no = (kind, i) => `${kind}${String(i).padStart(3, '0')}`;
  const mixes = [
    ['acknowledgements', () => 'A'],
    ['acknowledgements and fills mixed', (i) => (i % 4 === 1 ? 'F' : 'A')],
    // Delivered over several turns of the event loop, each resumed by the library.
    ['acknowledgements and fills, callbacks slower than a turn', (i) => (i % 4 === 1 ? 'F' : 'A'), 'slow'],
  ];
  const hostile = ['indices 1-3', 'every index', 'a proxy replacing each record', 'a proxy taking each record',
    'a proxy refusing each record', 'a proxy watching'];
  const peer = await WsPeer.start();
  try {
    for (const what of hostile) {
      for (const when of ['before the run', 'late']) {
        for (const [mix, kindOf, pace = ''] of mixes) {
          await t.test(`${what}, ${when}, ${mix}`, async () => {
            const all = Array.from({ length: n }, (_, i) => no(kindOf(i), i));
            // All in one write, so that they reach the callbacks as runs.
            const raw = Buffer.concat(all.map((o) => textFrame(o[0] === 'A' ? notes.ack(o) : notes.mat(o))));
            const lines = await runChild([peer.url, 'array-prototype', String(n), what, when, pace], {
              onLine: (l) => { if (l.connected) peer.send([{ raw: [...raw] }]); },
            });
            assert.deepEqual(lines[0], { connected: true });
            const { order, filled, converted, met } = lines[1];
            assert.deepEqual({ order, filled }, { order: all.filter((o) => o[0] === 'A'), filled: all.filter((o) => o[0] === 'F') },
              'each record delivered once, as itself, in order');
            assert.deepEqual(converted, Object.fromEntries(all.map((o) => [o, 1])), 'each record converted once');
            assert.deepEqual(met, [], 'nothing on Array.prototype\'s chain called');
          });
        }
      }
    }
  } finally {
    await peer.stop();
  }
});

test('a worker that ends with its connection open closes the socket and leaves the process sound', async () => {
  const peer = await WsPeer.start();
  try {
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const { CoreSdk } = require(workerData.addon);
      const sdk = new CoreSdk(workerData.url);
      for (const m of ['setOnOrder', 'setOnFilled', 'setOnError', 'setOnDisconnected']) sdk[m](() => {});
      sdk.connectWebsocket();
      parentPort.postMessage('connected');
    `, { eval: true, workerData: { addon: addonPath, url: peer.url } });
    await new Promise((resolve) => worker.once('message', resolve));
    // Notifications in flight while the environment goes.
    await peer.burst(ack, 200);
    await worker.terminate();
    await waitFor('the socket to close', async () => (await peer.state()).connections[0].closed !== null);
  } finally {
    await peer.stop();
  }
});

// A self-signed certificate for 127.0.0.1: { cert (its file), tls (for a
// server) }, or null with `t` skipped when the openssl command is missing.
function selfSigned(t) {
  const dir = freshDir();
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
      '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  } catch {
    t.skip('the openssl command is missing');
    return null;
  }
  return { cert, tls: { cert: fs.readFileSync(cert), key: fs.readFileSync(key) } };
}

test('TLS: the roots of the environment, the host name checked, no downgrade by redirect', async (t) => {
  const own = selfSigned(t);
  if (!own) return;
  const peer = await WsPeer.start({ tls: own.tls });
  const trust = { SSL_CERT_FILE: own.cert };
  try {
    await t.test('a trusted certificate for the address: connected, a notification delivered', async () => {
      const lines = await runChild([peer.url, 'notification'], {
        env: trust,
        onLine: (l) => { if (l.connected) peer.send([{ text: ack }]); },
      });
      assert.deepEqual(lines, [{ connected: true }, { order: 'T1' }]);
    });
    const refused = [
      ['a certificate the roots do not hold', peer.url, {}, /^GenericFailure, TLS error: .*certificate verify failed/],
      ['a certificate for another name', `https://localhost:${peer.port}`, trust, /^GenericFailure, TLS error: .*certificate verify failed/],
      ['a redirect from wss to ws', `${peer.url}/to/${encodeURIComponent('http://127.0.0.1:1')}`, trust,
        /^GenericFailure, Redirect from wss to ws refused$/],
    ];
    for (const [name, base, env, message] of refused) {
      await t.test(name, async () => {
        const [line] = await runChild([base, 'notification'], { env });
        assert.equal(line.code, 'GenericFailure');
        assert.match(line.error, message);
      });
    }
  } finally {
    await peer.stop();
  }
});

// Against a hand-cut server (test/support/raw-ws-peer.js), one child per case,
// all at once: a case that ends a connection may wait out the closing bound.
// Each case gives the child's last line, or { failed: why }; a case's
// onSpawn is given its child process.
async function runPlans(peer, cases, { env = {}, scenario = 'end' } = {}) {
  cases.forEach((c, i) => peer.plan(`c${i}`, c.steps));
  return Promise.all(cases.map(async (c, i) => {
    try {
      const lines = await runChild([`${peer.url}/c${i}`, scenario], { env, onSpawn: c.onSpawn, timeoutMs: 60000 });
      return lines.at(-1);
    } catch (e) {
      return { failed: e.message };
    }
  }));
}

const upgraded = (...frames) => [{ upgrade: true }, { frames }];
const violation = /^ERROR Unhandled WebSocket error for Chrome #None: .+/;
// What the reader logs after its first record, and which callback ends it.
function assertEnd(got, c) {
  assert.ok(got?.end, `no end reported: ${JSON.stringify(got)}`);
  assert.deepEqual(got.end, c.end);
  assert.equal(got.dropped, 1, 'the record goes once the end is reported');
  const ws = got.ws.slice(1);
  assert.equal(ws.length, c.ws.length, JSON.stringify(ws));
  c.ws.forEach((want, i) => (typeof want === 'string' ? assert.equal(ws[i], want) : assert.match(ws[i], want)));
}
const shutdown = ['disconnected', 'Shutdown'];
const closedChannel = ['error', 'receiving on a closed channel'];
const shutdownInfo = 'INFO Sending shutdown message to message handling loop';

test('hostile frames: a huge announced length, an endless message, a closing handshake left open', async () => {
  const peer = await RawWsPeer.start();
  const cont = (n) => frame(0x0, Buffer.alloc(n, 0x61), { fin: false });
  const cases = [
    { name: 'a header announcing 2^40 bytes, then 16 bytes',
      steps: [...upgraded(frame(0x1, Buffer.alloc(16, 0x61), { length: 2 ** 40 })), { hold: true }],
      end: closedChannel, ws: [violation] },
    { name: 'continuation frames without end (32 MiB)',
      steps: [...upgraded(frame(0x2, Buffer.alloc(65536, 0x61), { fin: false })),
        { flood: cont(65536), until: 32 * 1024 * 1024 }, { hold: true }],
      end: closedChannel, ws: [violation] },
    { name: 'close 1000, TCP left open', steps: [...upgraded(closeFrame(1000, 'bye')), { hold: true }], end: shutdown,
      ws: ['DEBUG Received close frame from Chrome #None: Normal bye', 'DEBUG Normal close code, shutting down', shutdownInfo] },
    { name: 'an empty close frame, TCP left open', steps: [...upgraded(closeFrame(null)), { hold: true }], end: shutdown,
      ws: ['DEBUG Received close frame from Chrome #None: None', shutdownInfo] },
    { name: 'close 4000, TCP left open', steps: [...upgraded(closeFrame(4000, 'odd')), { hold: true }], end: closedChannel,
      ws: ['DEBUG Received close frame from Chrome #None: 4000 odd', 'ERROR Abnormal close code 4000, shutting down'] },
    ...[
      ['close 999', closeFrame(999)],
      ['close 1005 on the wire', closeFrame(1005)],
      ['close 5000', closeFrame(5000)],
      ['close 65535', closeFrame(65535)],
      ['a close frame of 1 byte', closeFrame(Buffer.from([3]))],
      ['a masked server frame', frame(0x1, Buffer.from('a'), { mask: [1, 2, 3, 4] })],
      ['a reserved opcode', frame(0x3, Buffer.from('a'))],
      ['RSV bits', frame(0x1, Buffer.from('a'), { rsv: 4 })],
      ['a control frame of 200 bytes', frame(0x9, Buffer.alloc(200))],
      ['a fragmented control frame', frame(0x9, Buffer.from('p'), { fin: false })],
      ['invalid UTF-8 in a text', frame(0x1, Buffer.from([0x61, 0xff, 0xfe]))],
    ].map(([name, f]) => ({ name: `${name}, TCP left open`, steps: [...upgraded(f), { hold: true }], end: closedChannel, ws: [violation] })),
  ];
  try {
    const results = await runPlans(peer, cases);
    cases.forEach((c, i) => assert.doesNotThrow(() => assertEnd(results[i], c), `${c.name}: ${JSON.stringify(results[i])}`));
  } finally {
    await peer.stop();
  }
});

test('the close frame decides the end when the teardown after it is not clean', async (t) => {
  const own = selfSigned(t);
  if (!own) return;
  const plain = await RawWsPeer.start();
  const secure = await RawWsPeer.start({ tls: own.tls });
  const normal = ['DEBUG Received close frame from Chrome #None: Normal bye', 'DEBUG Normal close code, shutting down', shutdownInfo];
  const away = ['DEBUG Received close frame from Chrome #None: Away bye', 'ERROR Abnormal close code Away, shutting down'];
  const cases = [];
  for (const [how, last] of [['TCP closed without close_notify', { end: true }], ['a reset', { reset: true }]]) {
    cases.push({ name: `close 1000, then ${how}`, steps: [...upgraded(closeFrame(1000, 'bye')), { wait: 300 }, last], end: shutdown, ws: normal });
    cases.push({ name: `close 1001, then ${how}`, steps: [...upgraded(closeFrame(1001, 'bye')), { wait: 300 }, last], end: closedChannel, ws: away });
    cases.push({ name: `a reserved opcode, then ${how}`, steps: [...upgraded(frame(0x3)), { wait: 300 }, last], end: closedChannel, ws: [violation] });
  }
  try {
    const [tlsResults, plainResults] = await Promise.all([
      runPlans(secure, cases, { env: { SSL_CERT_FILE: own.cert } }),
      runPlans(plain, cases.filter((c) => c.steps.at(-1).reset)),
    ]);
    cases.forEach((c, i) => assert.doesNotThrow(() => assertEnd(tlsResults[i], c), `wss, ${c.name}: ${JSON.stringify(tlsResults[i])}`));
    cases.filter((c) => c.steps.at(-1).reset)
      .forEach((c, i) => assert.doesNotThrow(() => assertEnd(plainResults[i], c), `ws, ${c.name}: ${JSON.stringify(plainResults[i])}`));
  } finally {
    await plain.stop();
    await secure.stop();
  }
});

// Whether all threads of process `pid` are stopped.
function stopped(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).every((t) => {
    const stat = fs.readFileSync(`/proc/${pid}/task/${t}/stat`, 'latin1');
    return 'tT'.includes(stat[stat.lastIndexOf(')') + 2]);
  });
}

// The bytes sent from port `from` to port `to` and not yet acknowledged, or
// null once the connection has gone.
const sendQueue = (from, to) => queues(from, to)?.send ?? null;

test('a frame that breaks the protocol decides the end when a reset follows at once', async (t) => {
  const own = selfSigned(t);
  if (!own) return;
  const peers = { ws: await RawWsPeer.start(), wss: await RawWsPeer.start({ tls: own.tls }) };
  // The child is stopped while the server answers, sends the frames and
  // resets the connection, and goes on once all of it has reached its socket:
  // it reads the frames with the reset already there, so what it writes in
  // answer fails.
  const resetBehind = (kid, peer, frames) => [
    { call: async () => {
      process.kill(kid.pid, 'SIGSTOP');
      await waitFor('the child to stop', () => stopped(kid.pid));
    } },
    { upgrade: true },
    { frames },
    { call: async (raw) => {
      kid.port = raw.remotePort;
      await waitFor('the child\'s side to have all that was sent', () => sendQueue(peer.port, kid.port) === 0);
    } },
    { reset: true },
    { call: async () => {
      await waitFor('the reset to reach the child', () => sendQueue(kid.port, peer.port) === null);
      process.kill(kid.pid, 'SIGCONT');
    } },
  ];
  const table = [
    ...[
      ['close 999', closeFrame(999)],
      ['close 1005 on the wire', closeFrame(1005)],
      ['close 1016', closeFrame(1016)],
      ['close 2999', closeFrame(2999)],
      ['a masked server frame', frame(0x1, Buffer.from('a'), { mask: [1, 2, 3, 4] })],
      ['RSV bits', frame(0x1, Buffer.from('a'), { rsv: 4 })],
      ['a reserved opcode', frame(0x3, Buffer.from('a'))],
      ['a header announcing more than 16 MiB', frame(0x2, Buffer.alloc(16), { length: 16 * 1024 * 1024 + 1 })],
      ['invalid UTF-8 in a text', frame(0x1, Buffer.from([0x61, 0xff, 0xfe]))],
    ].map(([name, f]) => ({ name, frames: [f], end: closedChannel, ws: [violation] })),
    { name: 'nothing', frames: [], end: shutdown, ws: [shutdownInfo] },
    { name: 'close 1000', frames: [closeFrame(1000, 'bye')], end: shutdown,
      ws: ['DEBUG Received close frame from Chrome #None: Normal bye', 'DEBUG Normal close code, shutting down', shutdownInfo] },
    { name: 'a ping', frames: [frame(0x9, Buffer.from('p'))], end: shutdown,
      ws: ['DEBUG Received Ping, sending Pong', shutdownInfo] },
  ];
  const kids = [];
  const run = (scheme, env) => {
    const cases = table.map((c) => {
      const kid = {};
      kids.push(kid);
      return { ...c, steps: resetBehind(kid, peers[scheme], c.frames), onSpawn: (p) => { kid.pid = p.pid; } };
    });
    return runPlans(peers[scheme], cases, { env });
  };
  try {
    const results = await Promise.all([run('ws'), run('wss', { SSL_CERT_FILE: own.cert })]);
    const wrong = [];
    for (const [scheme, got] of [['ws', results[0]], ['wss', results[1]]]) {
      table.forEach((c, i) => {
        try {
          assertEnd(got[i], c);
        } catch {
          wrong.push(`${scheme}, ${c.name}, then a reset: ${JSON.stringify(got[i])}`);
        }
      });
    }
    assert.deepEqual(wrong, []);
  } finally {
    // A child left stopped by a failed step goes on (and ends).
    for (const kid of kids) try { process.kill(kid.pid, 'SIGCONT'); } catch {}
    await peers.ws.stop();
    await peers.wss.stop();
  }
});

test('a handshake without a usable answer says what happened', async () => {
  const peer = await RawWsPeer.start();
  const cases = [
    { name: 'closed after reading the request', steps: [{ end: true }],
      error: 'GenericFailure, Handshake failed: connection closed before an answer' },
    { name: 'an answer that is not HTTP', steps: [{ answer: 'SSH-2.0-OpenSSH_9.2\r\n' }, { hold: true }],
      error: /^GenericFailure, Handshake failed: not an HTTP answer/ },
    { name: 'an answer cut short', steps: [{ answer: 'HTTP/1.1 101 Switching Protocols\r\nUpgr' }, { end: true }],
      error: 'GenericFailure, Handshake failed: connection closed in the middle of the answer' },
    { name: 'a subprotocol that was not asked for', steps: [{ upgrade: true, headers: ['Sec-WebSocket-Protocol: chat'] }, { hold: true }],
      error: 'GenericFailure, WebSocket error: the server chose a subprotocol that was not asked for: chat' },
    { name: 'an extension that was not asked for', steps: [{ upgrade: true, headers: ['Sec-WebSocket-Extensions: permessage-deflate'] }, { hold: true }],
      error: 'GenericFailure, WebSocket error: the server chose an extension that was not asked for: permessage-deflate' },
  ];
  try {
    const results = await runPlans(peer, cases, { scenario: 'notification' });
    cases.forEach((c, i) => {
      const got = results[i];
      assert.equal(got?.code, 'GenericFailure', `${c.name}: ${JSON.stringify(got)}`);
      if (typeof c.error === 'string') assert.equal(got.error, c.error, c.name);
      else assert.match(got.error, c.error, c.name);
    });
  } finally {
    await peer.stop();
  }
});
