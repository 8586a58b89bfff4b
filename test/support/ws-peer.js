'use strict';
// A simulated notification server: a `ws` WebSocket server (plus a few plain
// HTTP routes, for logging in against the same base URL) on 127.0.0.1, run in
// a worker thread because every SDK method blocks the thread that calls it.
//
//   const peer = await WsPeer.start();            // or start({ tls: { cert, key } })
//   sdk = new CoreSdk(peer.url); sdk.connectWebsocket();
//   await peer.send([{ text: '...' }, { binary: [0xff] }, { ping: [1, 2] }]);
//   await peer.close(1000, 'bye');  await peer.terminate();
//   const { connections, pongs } = await peer.state();
//
// Upgrade paths (the base URL's path comes first):
//   /status/<code>/...         the upgrade answered with that status
//   /redirect/<n>/...          302 to /redirect/<n-1>/... (n = 0: upgrade)
//   /loop/...                  302 to itself, for ever
//   /to/<url-encoded base>/... 302 to that base with the rest of the target
//   anything else              upgraded
// Commands act on the latest connection unless `index` says otherwise.
// In texts that greet() and flood() send, "{k}" is the connection's number
// among those opened since the call.
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

// A server frame (final, unmasked, text) as bytes.
function textFrame(text) {
  const payload = Buffer.from(text);
  const n = payload.length;
  const head = Buffer.alloc(n < 126 ? 2 : n < 65536 ? 4 : 10);
  head[0] = 0x81;
  if (n < 126) {
    head[1] = n;
  } else if (n < 65536) {
    head[1] = 126;
    head.writeUInt16BE(n, 2);
  } else {
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  return Buffer.concat([head, payload]);
}

if (isMainThread) {
  const { WorkerRpc } = require('./worker-rpc');
  class WsPeer {
    static async start(options = {}) {
      const peer = new WsPeer(new Worker(__filename, { workerData: options }));
      const { port } = await peer.#call({ op: 'listen' });
      peer.port = port;
      peer.url = `${options.tls ? 'https' : 'http'}://127.0.0.1:${port}`;
      return peer;
    }

    #rpc;

    constructor(worker) { this.#rpc = new WorkerRpc(worker); }

    #call(msg) { return this.#rpc.call(msg); }

    // HTTP answers by "METHOD /path": { status, body }.
    routes(routes) { return this.#call({ op: 'routes', routes }); }
    // Frames in order: { text }, { binary: [bytes] }, { ping: [bytes] }, { pong: [bytes] }, { raw: [bytes] }.
    send(frames, index = -1) { return this.#call({ op: 'send', frames, index }); }
    // `count` text messages made from `template` with "{i}" replaced by 0, 1, ...
    burst(template, count, index = -1) { return this.#call({ op: 'burst', template, count, index }); }
    // `count` texts from `template` ("{i}" the index, "{t}" the send time in
    // process.hrtime nanoseconds), one every `intervalMs`. With 0 they are
    // framed here and written in one go, so that a client's rate is measured,
    // not the server's sending, and it resolves with the time of the write.
    // Resolves once all are sent.
    stream(template, count, intervalMs = 0, index = -1) {
      return this.#call({ op: 'stream', template, count, intervalMs, index });
    }
    close(code, reason = '', index = -1) { return this.#call({ op: 'close', code, reason, index }); }
    // The next upgrade, whatever its path, is answered with `status`.
    refuseNext(status) { return this.#call({ op: 'refuseNext', status }); }
    // No more connections are taken; those open stay.
    unlisten() { return this.#call({ op: 'unlisten' }); }
    // Resolves once all that was written to the connection is in the kernel's hands.
    flushed(index = -1) { return this.#call({ op: 'flushed', index }); }
    // Every connection opened from now on is sent `texts` at once, then
    // closed with `code` (none: left open). greet([]) stops it.
    greet(texts, code) { return this.#call({ op: 'greet', texts, code }); }
    // Each connection opened from now on is written `batch` texts from
    // `template` ("{i}" counting per connection), framed here and written in
    // one go, as soon as it opens and then every `intervalMs` while it is
    // open; with `ahead`, that many more to each of them whenever another
    // connection's upgrade comes, before it is answered. Until floodStop(),
    // which resolves with the count written to each connection.
    flood(template, { batch, intervalMs, ahead = 0 }) {
      return this.#call({ op: 'flood', template, batch, intervalMs, ahead });
    }
    floodStop() { return this.#call({ op: 'floodStop' }); }
    terminate(index = -1) { return this.#call({ op: 'terminate', index }); }
    // { connections: [{ target, headers, closed, port }], pongs: [[bytes]] }:
    // `closed` the close code once closed, `port` the client's.
    state() { return this.#call({ op: 'state' }); }
    async stop() {
      await this.#call({ op: 'stop' });
      await this.#rpc.terminate();
    }
  }
  module.exports = { WsPeer, textFrame };
} else {
  const http = require('node:http');
  const https = require('node:https');
  const { WebSocketServer } = require('ws');

  const options = workerData || {};
  const server = options.tls ? https.createServer(options.tls) : http.createServer();
  const wss = new WebSocketServer({ noServer: true });
  const connections = [];
  const pongs = [];
  let routes = {};
  let greeting = null;
  let flood = null;
  let refusal = null;

  server.on('request', (req, res) => {
    req.resume();
    req.on('end', () => {
      const answer = routes[`${req.method} ${req.url.split('?')[0]}`];
      if (!answer) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"message":"no route"}');
        return;
      }
      res.writeHead(answer.status ?? 200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(answer.body));
    });
  });

  function redirect(socket, location) {
    socket.end(`HTTP/1.1 302 Found\r\nLocation: ${location}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
  }

  server.on('upgrade', (req, socket, head) => {
    const target = req.url;
    const answer = (code) => socket.end(
      `HTTP/1.1 ${code} ${http.STATUS_CODES[code] || 'Status'}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    let m;
    if (refusal) {
      answer(refusal);
      refusal = null;
    } else if ((m = /^\/status\/(\d+)\//.exec(target))) {
      answer(m[1]);
    } else if ((m = /^\/redirect\/(\d+)\//.exec(target)) && m[1] !== '0') {
      redirect(socket, target.replace(/^\/redirect\/\d+\//, `/redirect/${Number(m[1]) - 1}/`));
    } else if (/^\/loop\//.test(target)) {
      redirect(socket, target);
    } else if ((m = /^\/to\/([^/]+)(\/.*)$/.exec(target))) {
      redirect(socket, decodeURIComponent(m[1]) + m[2]);
    } else {
      if (flood) flood.upgrading();
      const rawHeaders = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) rawHeaders.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      wss.handleUpgrade(req, socket, head, (ws) => {
        const entry = { ws, target, headers: rawHeaders, closed: null, port: socket.remotePort };
        connections.push(entry);
        ws.on('pong', (data) => pongs.push([...data]));
        ws.on('close', (code) => { entry.closed = code; });
        ws.on('error', () => {});
        if (greeting) {
          const k = String(connections.length - 1 - greeting.base);
          for (const t of greeting.texts) ws.send(t.replaceAll('{k}', k));
          if (greeting.code !== undefined) ws.close(greeting.code);
        }
        if (flood) flood.opened();
      });
    }
  });

  const pick = (index) => connections.at(index);

  parentPort.on('message', ({ id, op, ...msg }) => {
    const reply = (result) => parentPort.postMessage({ id, result });
    const c = msg.index === undefined ? null : pick(msg.index);
    switch (op) {
      case 'listen':
        server.listen(0, '127.0.0.1', () => reply({ port: server.address().port }));
        break;
      case 'routes':
        routes = { ...routes, ...msg.routes };
        reply(true);
        break;
      case 'send':
        for (const f of msg.frames) {
          if (f.text !== undefined) c.ws.send(f.text);
          else if (f.binary) c.ws.send(Buffer.from(f.binary), { binary: true });
          else if (f.ping) c.ws.ping(Buffer.from(f.ping));
          else if (f.pong) c.ws.pong(Buffer.from(f.pong));
          else if (f.raw) c.ws._socket.write(Buffer.from(f.raw));
        }
        reply(true);
        break;
      case 'burst':
        for (let i = 0; i < msg.count; i++) c.ws.send(msg.template.replaceAll('{i}', String(i)));
        reply(true);
        break;
      case 'stream': {
        let i = 0;
        const one = () => c.ws.send(msg.template.replaceAll('{i}', String(i++))
          .replaceAll('{t}', String(process.hrtime.bigint())));
        if (!msg.intervalMs) {
          const frames = [];
          for (; i < msg.count; i++) {
            frames.push(textFrame(msg.template.replaceAll('{i}', String(i))
              .replaceAll('{t}', String(process.hrtime.bigint()))));
          }
          const all = Buffer.concat(frames);
          const writtenAt = process.hrtime.bigint();
          c.ws._socket.write(all);
          reply(writtenAt);
          break;
        }
        const timer = setInterval(() => {
          one();
          if (i === msg.count) { clearInterval(timer); reply(true); }
        }, msg.intervalMs);
        break;
      }
      case 'greet':
        greeting = msg.texts.length ? { texts: msg.texts, code: msg.code, base: connections.length } : null;
        reply(true);
        break;
      case 'flood': {
        const { template, batch, intervalMs, ahead } = msg;
        const f = { base: connections.length, sent: [] };
        // `n` more texts to connection k of the flood, while it is open.
        f.write = (k, n) => {
          const { ws } = connections[f.base + k];
          // Nothing after the closing handshake has begun.
          if (ws.readyState !== ws.OPEN) return;
          const from = f.sent[k] || 0;
          const frames = [];
          for (let i = from; i < from + n; i++) {
            frames.push(textFrame(template.replaceAll('{k}', String(k)).replaceAll('{i}', String(i))));
          }
          ws._socket.write(Buffer.concat(frames));
          f.sent[k] = from + n;
        };
        f.opened = () => f.write(connections.length - 1 - f.base, batch);
        f.upgrading = () => {
          if (!ahead) return;
          for (let k = 0; k < connections.length - f.base; k++) f.write(k, ahead);
        };
        f.timer = setInterval(() => {
          for (let k = 0; k < connections.length - f.base; k++) f.write(k, batch);
        }, intervalMs);
        flood = f;
        reply(true);
        break;
      }
      case 'floodStop':
        clearInterval(flood.timer);
        reply(Array.from(flood.sent, (n) => n || 0));
        flood = null;
        break;
      case 'flushed':
        if (c.ws._socket.writableLength === 0) reply(true);
        else c.ws._socket.once('drain', () => reply(true));
        break;
      case 'close':
        c.ws.close(msg.code, msg.reason);
        reply(true);
        break;
      case 'refuseNext':
        refusal = msg.status;
        reply(true);
        break;
      case 'unlisten':
        server.close();
        reply(true);
        break;
      case 'terminate':
        c.ws.terminate();
        reply(true);
        break;
      case 'state':
        reply({
          connections: connections.map((e) => ({ target: e.target, headers: e.headers, closed: e.closed, port: e.port })),
          pongs,
        });
        break;
      case 'stop':
        for (const e of connections) e.ws.terminate();
        server.close(() => reply(true));
        break;
      default:
        parentPort.postMessage({ id, error: `unknown op ${op}` });
    }
  });
}
