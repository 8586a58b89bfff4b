'use strict';
// A simulated broker: an HTTP server on 127.0.0.1 that records each request
// (method, raw target, raw headers in order, body) and answers from a script.
// It runs in a worker thread, because every SDK method blocks the thread that
// calls it.
//
//   const broker = await Broker.start();
//   await broker.script({ 'POST /api/Sdk/Auth/Login/Primary': { status: 200, body: {...} } });
//   ... synchronous SDK calls against broker.url ...
//   const requests = await broker.requests();
//   await broker.stop();
//
// A script maps "METHOD /path" (the path without the query) to one answer or to
// a list of answers used in turn (the last one repeats). An answer is
// { status, headers, body } where a non-string body is sent as JSON. Requests
// without a route get 404 {"message":"no route"}.
//
// A broker that echoes the request answers { status, echo } instead of a body:
// in the text `echo`, "{{request}}" stands for the request's body and "{{key}}"
// for the value of `key` in it, each escaped as inside a JSON string.
//
// A hostile broker answers at the socket instead, after reading the request:
//   { socket: 'drop' }     closes the connection without a byte
//   { socket: 'reset' }    resets the connection
//   { socket: 'silent' }   never answers, the connection left open
//   { raw, close }         writes `raw` (a string, or a list of strings written
//                          50 ms apart) as it stands, then leaves the connection
//                          open unless `close`; rawWritten() then lists the
//                          connection once the last string is in the kernel's hands
const { Worker, isMainThread, parentPort } = require('node:worker_threads');

if (isMainThread) {
  const { WorkerRpc } = require('./worker-rpc');
  class Broker {
    static async start(initialScript = {}) {
      const worker = new Worker(__filename);
      const broker = new Broker(worker);
      const { port } = await broker.#call({ op: 'listen' });
      broker.port = port;
      broker.url = `http://127.0.0.1:${port}`;
      if (Object.keys(initialScript).length) await broker.script(initialScript);
      return broker;
    }

    #rpc;

    constructor(worker) { this.#rpc = new WorkerRpc(worker); }

    #call(msg) { return this.#rpc.call(msg); }

    // Replaces the script and forgets recorded requests.
    script(routes) { return this.#call({ op: 'script', routes: encodeRoutes(routes), reset: true }); }
    // Adds routes to the script, keeping recorded requests.
    route(routes) { return this.#call({ op: 'script', routes: encodeRoutes(routes), reset: false }); }
    requests() { return this.#call({ op: 'requests' }); }
    // The connections, as { broker, client } ports, whose raw answer has
    // been written whole, in order.
    rawWritten() { return this.#call({ op: 'rawWritten' }); }
    async stop() {
      await this.#call({ op: 'close' });
      await this.#rpc.terminate();
    }
  }

  function encodeRoutes(routes) {
    const out = {};
    for (const [key, answer] of Object.entries(routes)) {
      const list = Array.isArray(answer) ? answer : [answer];
      out[key] = list.map((a) => (a.socket || a.raw !== undefined ? a : {
        status: a.status ?? 200,
        echo: a.echo,
        headers: a.headers ?? {},
        body: a.body === undefined ? '' : typeof a.body === 'string' ? a.body : JSON.stringify(a.body),
        json: a.body !== undefined && typeof a.body !== 'string',
      }));
    }
    return out;
  }

  module.exports = { Broker };
} else {
  const http = require('node:http');
  let routes = {};
  let used = {};
  let recorded = [];
  let rawWritten = [];

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const rawHeaders = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) rawHeaders.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      const path = req.url.split('?')[0];
      recorded.push({ method: req.method, target: req.url, path, headers: rawHeaders, body });
      const key = `${req.method} ${path}`;
      const list = routes[key];
      if (!list) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"message":"no route"}');
        return;
      }
      const n = used[key] = (used[key] ?? -1) + 1;
      const answer = list[Math.min(n, list.length - 1)];
      if (answer.socket === 'drop') return req.socket.destroy();
      if (answer.socket === 'reset') return req.socket.resetAndDestroy();
      if (answer.socket === 'silent') return;
      if (answer.raw !== undefined) {
        const parts = [answer.raw].flat();
        const ends = { broker: req.socket.localPort, client: req.socket.remotePort };
        parts.forEach((part, i) => setTimeout(() => {
          req.socket.write(part, () => { if (i === parts.length - 1) rawWritten.push(ends); });
          if (answer.close && i === parts.length - 1) req.socket.end();
        }, 50 * i));
        return;
      }
      const headers = { ...answer.headers };
      if (answer.json && !Object.keys(headers).some((h) => h.toLowerCase() === 'content-type')) {
        headers['content-type'] = 'application/json';
      }
      res.writeHead(answer.status, headers);
      res.end(answer.echo === undefined ? answer.body : echoed(answer.echo, body));
    });
  });

  const inString = (text) => JSON.stringify(String(text)).slice(1, -1);
  const echoed = (template, body) => template.replace(/\{\{(\w+)\}\}/g,
    (_, key) => inString(key === 'request' ? body : JSON.parse(body)[key]));

  parentPort.on('message', ({ id, op, ...msg }) => {
    const reply = (result) => parentPort.postMessage({ id, result });
    switch (op) {
      case 'listen':
        server.listen(0, '127.0.0.1', () => reply({ port: server.address().port }));
        break;
      case 'script':
        if (msg.reset) { routes = {}; used = {}; recorded = []; rawWritten = []; }
        Object.assign(routes, msg.routes);
        for (const k of Object.keys(msg.routes)) delete used[k];
        reply(true);
        break;
      case 'requests':
        reply(recorded);
        break;
      case 'rawWritten':
        reply(rawWritten);
        break;
      case 'close':
        server.closeAllConnections?.();
        server.close(() => reply(true));
        break;
      default:
        parentPort.postMessage({ id, error: `unknown op ${op}` });
    }
  });
}
