'use strict';
// The notification connection against a `ws` server in a worker: handshake,
// messages and their log records, the ends of a connection, failures of
// connectWebsocket, the callbacks and the delivery of notifications.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { WsPeer, textFrame } = require('../support/ws-peer');
const { loadInFreshDir, decodeProgramLog, collectGarbage } = require('../support/addon');
const S = require('../support/scenarios');
const { customer } = require('../support/certs');

const { sdk: m, dir } = loadInFreshDir();
const { CoreSdk } = m;

const WS = 'core_sdk::transport::websocket';
const CB = 'tellsar_sdk::callback';

const { ack, mat, pushTo, recordAll } = require('../support/notifications');
const { sleep, waitFor } = require('../support/wait');
const { queues } = require('../support/tcp');

let peer;
test.before(async () => { peer = await WsPeer.start(); });
test.after(async () => {
  await peer.stop();
});

// The program log's records of one target, as "LEVEL message", from `from` on.
const programLog = () => (fs.existsSync(`${dir}/log`) ? decodeProgramLog(dir) : []);
function records(target, from = 0) {
  return programLog().slice(from)
    .map((l) => /^\[\S+ \S+ \S+ (\w+) (\S+)\] (.*)$/s.exec(l))
    .filter((r) => r && r[2] === target).map((r) => `${r[1]} ${r[3]}`);
}
const logLength = () => programLog().length;

// A CoreSdk on `base` with every callback recording into `calls`.
function connected(base = peer.url) {
  const sdk = new CoreSdk(base);
  const calls = recordAll(sdk);
  sdk.connectWebsocket();
  return { sdk, calls };
}
const threadNames = () => fs.readdirSync('/proc/self/task').map((t) => {
  try { return fs.readFileSync(`/proc/self/task/${t}/comm`, 'utf8').trim(); } catch { return ''; }
});
// Waits until every earlier connection has ended and its listener has
// stopped, then lets their CoreSdk objects go, so that the log holds only
// what the next case writes.
async function quiesce() {
  await waitFor('earlier connections to end', async () => (await peer.state()).connections.every((c) => c.closed !== null));
  await waitFor('earlier listeners to stop', () => !threadNames().includes('tellsar_event_l'));
  await collectGarbage(3);
  await sleep(100);
}
// Callbacks made here, not inline in a test: a registered function is held
// until its CoreSdk goes, so it must not share a scope that holds the CoreSdk.
const connectionCount = async () => (await peer.state()).connections.length;

test('handshake: target, token, headers, and the base URL forms', async (t) => {
  await t.test('before login the token is empty; nothing of our own is offered', async () => {
    const n = await connectionCount();
    const { sdk } = connected();
    const c = (await peer.state()).connections[n];
    assert.equal(c.target, '/well-formed-order-reporter?access_token=');
    assert.deepEqual(c.headers.map(([k]) => k.toLowerCase()).sort(),
      ['connection', 'host', 'sec-websocket-key', 'sec-websocket-version', 'upgrade']);
    assert.deepEqual(c.headers.find(([k]) => k === 'Host'), ['Host', `127.0.0.1:${peer.port}`]);
    await peer.close(1000);
    assert.ok(sdk);
  });

  await t.test('a port and a trailing slash: the path begins with two slashes', async () => {
    const n = await connectionCount();
    connected(`${peer.url}/`);
    assert.equal((await peer.state()).connections[n].target, '//well-formed-order-reporter?access_token=');
    await peer.close(1000);
  });

  await t.test('after login: the token in the query, "***" in the log; "http" elsewhere stays', async () => {
    // The base URL's own "http" (in its path) is not rewritten: only the scheme is.
    const routes = Object.fromEntries(Object.entries(S.loginRoutes()).map(([k, v]) => [k.replace(' ', ' /http'), v]));
    await peer.routes(routes);
    const sdk = new CoreSdk(`${peer.url}/http`);
    sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
    const from = logLength();
    const n = await connectionCount();
    sdk.connectWebsocket();
    assert.equal((await peer.state()).connections[n].target, '/http/well-formed-order-reporter?access_token=auth-token');
    assert.deepEqual(records(WS, from).filter((l) => l.startsWith('DEBUG Successfully')),
      [`DEBUG Successfully connected to WebSocket: ws://127.0.0.1:${peer.port}/http/well-formed-order-reporter?access_token=***`]);
    assert.ok(!decodeProgramLog(dir).some((l) => l.includes('access_token=auth-token')));
    await peer.close(1000);
});
});

test('messages reach the read loop: text and binary as text, pings answered, pongs logged', async () => {
  await quiesce();
  const from = logLength();
  const { sdk, calls } = connected();
  await peer.send([
    { text: 'plain ünïcode' },
    { binary: [...Buffer.from('plain ünïcode')] },
    { binary: [0x61, 0xff, 0x62, 0xe2, 0x82] },  // ill-formed sequences
    { ping: [7, 8, 9] },
    { pong: [1, 2, 3] },
    { text: 'last' },
  ]);
  await waitFor('the last text', () => records(CB, from).includes('INFO ws=last'));
  assert.deepEqual(records(CB, from), [
    'INFO ws=plain ünïcode', 'INFO ws=plain ünïcode', 'INFO ws=a\ufffdb\ufffd', 'INFO ws=last',
  ]);
  assert.deepEqual(records(WS, from).slice(1), ['DEBUG Received Ping, sending Pong', 'DEBUG received pong = [1, 2, 3]']);
  await waitFor('the pong', async () => (await peer.state()).pongs.some((p) => p.join() === '7,8,9'));
  assert.deepEqual(calls, [], 'texts that are no notification deliver nothing');
  await peer.close(1000);
  await waitFor('the end', () => calls.length === 1);
  assert.ok(sdk, 'kept alive until here: a collected CoreSdk ends its connection');
});

test('frames cut across read turns, and one larger than a read, arrive whole', async () => {
  await quiesce();
  const { sdk, calls } = connected();
  const small = textFrame(ack('S1'));
  const large = textFrame(JSON.stringify({ ...JSON.parse(ack('L1')), errMsg: 'x'.repeat(150000) }));
  const cuts = [small.subarray(0, 1), small.subarray(1, 3), small.subarray(3, 100),
    Buffer.concat([small.subarray(100), large.subarray(0, 5)]), large.subarray(5, 70000), large.subarray(70000)];
  const client = (await peer.state()).connections.at(-1).port;
  for (const piece of cuts) {
    await peer.send([{ raw: [...piece] }]);
    // Each piece read before the next is sent.
    await peer.flushed();
    await waitFor('the piece to be read', () => {
      const [sent, arrived] = [queues(peer.port, client), queues(client, peer.port)];
      return sent?.send === 0 && arrived?.receive === 0;
    });
  }
  await waitFor('two deliveries', () => calls.length === 2);
  assert.deepEqual(calls.map(([slot, err, v]) => [slot, err, v.orderNo]), [['order', null, 'S1'], ['order', null, 'L1']]);
  assert.equal(calls[1][2].errMsg, 'x'.repeat(150000));
  await peer.close(1000);
  await waitFor('the end', () => calls.length === 3);
  assert.ok(sdk);
});

test('the ends of a connection', async (t) => {
  // Once the end is reported the connection's record goes: its socket and threads with it.
  const dropped = 'INFO dropping websocket connection';
  const cases = [
    {
      name: 'close 1000: "Shutdown" to on_disconnected',
      end: () => peer.close(1000, 'bye'),
      calls: [['disconnected', null, 'Shutdown']],
      ws: ['DEBUG Received close frame from Chrome #None: Normal bye', 'DEBUG Normal close code, shutting down',
        'INFO Sending shutdown message to message handling loop', dropped],
      cb: ['INFO ====stop callback loop===='],
    },
    {
      name: 'an empty close frame ends like close 1000',
      end: () => peer.send([{ raw: [0x88, 0x00] }]),
      calls: [['disconnected', null, 'Shutdown']],
      ws: ['DEBUG Received close frame from Chrome #None: None', 'INFO Sending shutdown message to message handling loop', dropped],
      cb: ['INFO ====stop callback loop===='],
    },
    {
      name: 'close 4000: an abnormal end, no Shutdown, the closed channel to on_error',
      end: () => peer.close(4000, 'odd'),
      calls: [['error', null, 'receiving on a closed channel']],
      ws: ['DEBUG Received close frame from Chrome #None: 4000 odd', 'ERROR Abnormal close code 4000, shutting down', dropped],
      cb: ['INFO error: RecvError', 'INFO ====stop callback loop===='],
    },
    {
      name: 'a dropped TCP connection: Shutdown',
      end: () => peer.terminate(),
      calls: [['disconnected', null, 'Shutdown']],
      ws: ['INFO Sending shutdown message to message handling loop', dropped],
      cb: ['INFO ====stop callback loop===='],
    },
    {
      name: 'a frame that breaks the protocol (reserved opcode): an abnormal end',
      end: () => peer.send([{ raw: [0x83, 0x00] }]),
      calls: [['error', null, 'receiving on a closed channel']],
      ws: [/^ERROR Unhandled WebSocket error for Chrome #None: .+/, dropped],
      cb: ['INFO error: RecvError', 'INFO ====stop callback loop===='],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await quiesce();
      const from = logLength();
      const { sdk, calls } = connected();
      await c.end();
      await waitFor('the callback', () => calls.length > 0);
      // The record goes on this thread, once the listener has stopped and its
      // end has been taken off the queue.
      await waitFor('the connection\'s record to go', () => records(WS, from).includes(dropped));
      await sleep(50);
      assert.deepEqual(calls, c.calls);
      const ws = records(WS, from).slice(1);
      assert.equal(ws.length, c.ws.length, JSON.stringify(ws));
      c.ws.forEach((want, i) => (typeof want === 'string' ? assert.equal(ws[i], want) : assert.match(ws[i], want)));
      assert.deepEqual(records(CB, from), c.cb);
      assert.ok(sdk);
    });
  }
});

test('connectWebsocket failures throw "GenericFailure, …" and keep the open connection', async (t) => {
  const { sdk: keeper, calls } = connected();
  const closed = (await import('node:net')).createServer();
  await new Promise((r) => closed.listen(0, '127.0.0.1', r));
  const closedPort = closed.address().port;
  await new Promise((r) => closed.close(r));
  const cases = [
    ['an unparsable base URL', 'http://[bad', 'GenericFailure, Invalid URL'],
    ['an upper-case scheme is not rewritten', `HTTP://127.0.0.1:${peer.port}`, /^GenericFailure, .*scheme.* http$/],
    ['a closed port', `http://127.0.0.1:${closedPort}`, /^GenericFailure, IO error: Connection refused$/],
    ['an upgrade answered 404', `${peer.url}/status/404`, 'GenericFailure, HTTP error: 404 Not Found'],
    ['more than 254 redirects', `${peer.url}/loop`, /^GenericFailure, Too many redirects/],
    ['a redirect to another host with the token', null, `GenericFailure, Redirect to another host with the access token refused: localhost:${peer.port}`],
  ];
  for (const [name, base, message] of cases) {
    await t.test(name, async () => {
      let sdk;
      if (base) sdk = new CoreSdk(base);
      else {
        const routes = Object.fromEntries(Object.entries(S.loginRoutes()).map(([k, v]) => [k.replace(' ', ` /to/${encodeURIComponent(`http://localhost:${peer.port}`)}`), v]));
        await peer.routes(routes);
        sdk = new CoreSdk(`${peer.url}/to/${encodeURIComponent(`http://localhost:${peer.port}`)}`);
        sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
      }
      const n = await connectionCount();
      assert.throws(() => sdk.connectWebsocket(), (e) => {
        assert.equal(e.code, 'GenericFailure');
        if (typeof message === 'string') assert.equal(e.message, message);
        else assert.match(e.message, message);
        return true;
      });
      assert.equal(await connectionCount(), n);
    });
  }
  await t.test('one 302, and 254 of them, are followed', async () => {
    for (const hops of [1, 254]) {
      const n = await connectionCount();
      const sdk = new CoreSdk(`${peer.url}/redirect/${hops}`);
      sdk.connectWebsocket();
      assert.equal((await peer.state()).connections[n].target, '/redirect/0/well-formed-order-reporter?access_token=');
      await peer.close(1000);
    }
  });
  await t.test('without the token a redirect may go to another host', async () => {
    const n = await connectionCount();
    const sdk = new CoreSdk(`${peer.url}/to/${encodeURIComponent(`http://localhost:${peer.port}`)}`);
    sdk.connectWebsocket();
    assert.deepEqual((await peer.state()).connections[n].headers.find(([k]) => k === 'Host'), ['Host', `localhost:${peer.port}`]);
    await peer.close(1000);
  });
  // The connection opened first is still there and still reports.
  await peer.close(1000, '', 0 - (await connectionCount()) + (await peer.state()).connections.findIndex((c) => c.closed === null));
  await waitFor('the first connection to end', () => calls.length === 1);
  assert.deepEqual(calls, [['disconnected', null, 'Shutdown']]);
  assert.ok(keeper);
});

test('callbacks: a non-function is refused and the old one stays; the latest one is called', async () => {
  await quiesce();
  const sdk = new CoreSdk(peer.url);
  const seen = [];
  sdk.setOnDisconnected(pushTo(seen, 'first'));
  for (const [method, bad] of [['setOnOrder', 1], ['setOnFilled', 'f'], ['setOnError', {}], ['setOnDisconnected', undefined]]) {
    assert.throws(() => sdk[method](bad), { code: 'GenericFailure', message: 'InvalidArg' });
  }
  sdk.connectWebsocket();
  await peer.close(1000);
  await waitFor('the first callback', () => seen.length === 1);
  sdk.setOnDisconnected(pushTo(seen, 'second'));
  assert.throws(() => sdk.setOnDisconnected(null), { code: 'GenericFailure', message: 'InvalidArg' });
  sdk.connectWebsocket();
  await peer.close(1000);
  await waitFor('the second callback', () => seen.length === 2);
  // A reconnect after a disconnect reports again, to the function registered last.
  assert.deepEqual(seen, [['first', null, 'Shutdown'], ['second', null, 'Shutdown']]);

  // Replaced while the connection is open: the next notification goes to the new function only.
  const orders = [];
  sdk.setOnOrder(pushTo(orders, 'old'));
  sdk.connectWebsocket();
  await peer.send([{ text: ack('O1') }]);
  await waitFor('the first order', () => orders.length === 1);
  sdk.setOnOrder(pushTo(orders, 'new'));
  await peer.send([{ text: ack('O2') }]);
  await waitFor('the second order', () => orders.length === 2);
  await sleep(50);
  assert.deepEqual(orders.map(([tag, , v]) => [tag, v.orderNo]), [['old', 'O1'], ['new', 'O2']]);
  await peer.close(1000);
  await waitFor('the third end', () => seen.length === 3);
});

test('notifications reach the order and fill callbacks as objects', async () => {
  await quiesce();
  const from = logLength();
  const { sdk, calls } = connected();
  await peer.send([{ text: ack('A1') }, { text: 'no notification' }, { text: mat('A1') }, { text: '{"kind":"ACK"' }]);
  await waitFor('two deliveries', () => calls.length === 2);
  await sleep(50);
  assert.deepEqual(calls.map(([slot, err, v]) => [slot, err, v.orderNo]), [['order', null, 'A1'], ['filled', null, 'A1']]);
  assert.deepEqual(Object.keys(calls[0][2]), Object.keys(JSON.parse(ack('A1'))).filter((k) => k !== 'errCode'));
  assert.equal(calls[0][2].buySell, 'Buy');
  assert.equal(calls[1][2].buySell, 'Sell');
  assert.equal(calls[1][2].orderType, 'Margin');
  await waitFor('the log', () => records(CB, from).length >= 5);
  const log = records(CB, from);
  assert.equal(log[4], 'INFO error: EOF while parsing an object at line 1 column 13');
  assert.equal(log[1], 'INFO ws=no notification');
  await peer.close(1000);
  assert.ok(sdk);
});

test('a burst of 1,000 acknowledgements while the JavaScript thread is blocked: all delivered, in order', async () => {
  await quiesce();
  const { sdk, calls } = connected();
  await peer.burst(ack('N{i}'), 1000);
  // Held, as a synchronous method holds it, until the listener has handed the
  // whole burst on (at most 10 s: the wait below then tells how far it got).
  const last = `INFO ws=${ack('N999')}`;
  for (const end = Date.now() + 10000; Date.now() < end && !records(CB).includes(last););
  await waitFor('1,000 deliveries', () => calls.length === 1000, 10000).catch((e) => { e.message += ` (${calls.length}, ${records(CB).filter((l) => l.startsWith('INFO ws=')).length} logged)`; throw e; });
  assert.deepEqual(calls.map(([, , v]) => v.orderNo), Array.from({ length: 1000 }, (_, i) => `N${i}`));
  await peer.close(1000);
  assert.ok(sdk);
});

test('a second connectWebsocket ends the first: nothing twice, no disconnect report for the first', async () => {
  await quiesce();
  const { sdk, calls } = connected();
  const first = (await connectionCount()) - 1;
  sdk.connectWebsocket();
  await waitFor('the first connection to close', async () => (await peer.state()).connections[first].closed !== null);
  await peer.send([{ text: ack('second') }]);
  await waitFor('the delivery', () => calls.length === 1);
  await sleep(100);
  assert.deepEqual(calls.map(([slot, , v]) => [slot, v.orderNo]), [['order', 'second']]);
  await peer.close(1000);
  await waitFor('the end', () => calls.length === 2);
  assert.deepEqual(calls[1], ['disconnected', null, 'Shutdown']);
});

test('the listener thread is named; a connected CoreSdk outlives collections, and is collected once its end is reported', async () => {
  await quiesce();
  let sdk = new CoreSdk(peer.url);
  const calls = [];
  sdk.setOnOrder(pushTo(calls, 'order'));
  sdk.setOnDisconnected(pushTo(calls, 'disconnected'));
  sdk.connectWebsocket();
  await waitFor('the listener thread', () => threadNames().includes('tellsar_event_l'));
  const from = logLength();
  let collected = false;
  const registry = new FinalizationRegistry(() => { collected = true; });
  registry.register(sdk, 'sdk');
  sdk = null;
  await collectGarbage();
  await sleep(50);
  assert.equal(collected, false, 'collected while connected');
  await peer.send([{ text: ack('kept') }]);
  await waitFor('the delivery', () => calls.length === 1);
  await peer.close(1000);
  await waitFor('the end', () => calls.length === 2);
  assert.deepEqual(calls.map(([slot, , v]) => [slot, slot === 'order' ? v.orderNo : v]), [['order', 'kept'], ['disconnected', 'Shutdown']]);
  await waitFor('the listener thread to end', () => !threadNames().includes('tellsar_event_l'));
  await waitFor('the collection', async () => {
    await collectGarbage(1);
    return collected;
  });
  await waitFor('its record to go', () => records(WS, from).includes('INFO dropping websocket connection'));
  assert.ok(registry);
});
