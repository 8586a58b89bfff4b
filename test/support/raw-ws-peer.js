'use strict';
// A hostile notification server on a raw `net` socket: the upgrade and every
// frame cut by hand, so nothing is checked or tidied on the server's side.
// It runs in the test's own thread, so its clients must live in other
// processes (test/support/ws-child.js).
//
//   const peer = await RawWsPeer.start();            // or start({ tls: { cert, key } })
//   peer.plan('name', [{ upgrade: true }, { frames: [closeFrame(1000)] }, { hold: true }]);
//   child base URL: `${peer.url}/name`
//
// Steps, run in order once the request has been read:
//   { upgrade: true, headers: ['X: y'] }   101 with the right accept, plus header lines
//   { answer: 'text' }                     raw bytes of an answer
//   { frames: [Buffer] }                   server bytes after the upgrade
// (after upgrade and frames, the next step waits until the bytes are handed
// to the kernel)
//   { flood: Buffer, until: bytes }        the same bytes again and again, written
//                                          as the client reads them, up to `until`
//   { end: true }                          TCP FIN (under TLS: no close_notify)
//   { reset: true }                        TCP RST
//   { wait: ms }                           a pause (lets TLS records out before an end)
//   { hold: true }                         nothing more: the socket stays open
//   { call: async (raw) => {} }            the test's own step, given the TCP socket
const net = require('node:net');
const tls = require('node:tls');
const crypto = require('node:crypto');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// A server frame: fin + opcode, unmasked unless `mask` (4 bytes) is given.
function frame(opcode, payload = Buffer.alloc(0), { fin = true, rsv = 0, mask = null, length = null } = {}) {
  const body = Buffer.from(payload);
  const n = length ?? body.length;
  const head = [((fin ? 0x80 : 0) | (rsv << 4) | opcode)];
  const maskBit = mask ? 0x80 : 0;
  if (n < 126) head.push(maskBit | n);
  else if (n < 65536) head.push(maskBit | 126, n >> 8, n & 0xff);
  else {
    head.push(maskBit | 127);
    const len = Buffer.alloc(8);
    len.writeBigUInt64BE(BigInt(n));
    head.push(...len);
  }
  if (mask) {
    head.push(...mask);
    for (let i = 0; i < body.length; i++) body[i] ^= mask[i % 4];
  }
  return Buffer.concat([Buffer.from(head), body]);
}

// A close frame: no payload when `code` is null, raw bytes when it is a Buffer.
function closeFrame(code, reason = '') {
  if (code === null) return frame(0x8);
  if (Buffer.isBuffer(code)) return frame(0x8, code);
  const p = Buffer.alloc(2 + Buffer.byteLength(reason));
  p.writeUInt16BE(code, 0);
  p.write(reason, 2);
  return frame(0x8, p);
}

class RawWsPeer {
  static async start(options = {}) {
    const peer = new RawWsPeer(options);
    await new Promise((r) => peer.server.listen(0, '127.0.0.1', r));
    peer.port = peer.server.address().port;
    peer.url = `${options.tls ? 'https' : 'http'}://127.0.0.1:${peer.port}`;
    return peer;
  }

  plans = new Map();
  sockets = new Set();

  constructor(options) {
    // Half-open allowed: the client's end (or its TLS close_notify) is not
    // answered unless a step says so.
    this.server = net.createServer({ allowHalfOpen: true }, (raw) => this.#serve(raw, options));
  }

  plan(name, steps) { this.plans.set(name, steps); }

  #serve(raw, options) {
    this.sockets.add(raw);
    raw.on('close', () => this.sockets.delete(raw));
    raw.on('error', () => {});
    const socket = options.tls ? new tls.TLSSocket(raw, { isServer: true, ...options.tls }) : raw;
    socket.on('error', () => {});
    let head = Buffer.alloc(0);
    const onData = (d) => {
      head = Buffer.concat([head, d]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      socket.on('data', () => {}); // what the client sends after the request is read and dropped
      const request = head.subarray(0, end).toString('latin1');
      const target = request.split(' ')[1] || '/';
      const key = /^sec-websocket-key:\s*(\S+)/im.exec(request)?.[1] ?? '';
      const steps = this.plans.get(target.split('/')[1]) ?? [];
      this.#run(steps, socket, raw, key);
    };
    socket.on('data', onData);
  }

  async #run(steps, socket, raw, key) {
    for (const s of steps) {
      if (s.upgrade) {
        const accept = crypto.createHash('sha1').update(key + GUID).digest('base64');
        await new Promise((r) => socket.write(['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket',
          'Connection: Upgrade', `Sec-WebSocket-Accept: ${accept}`, ...(s.headers ?? []), '', ''].join('\r\n'), r));
      } else if (s.answer !== undefined) {
        socket.write(s.answer);
      } else if (s.frames) {
        const last = s.frames.length - 1;
        if (last >= 0) await new Promise((r) => s.frames.forEach((f, i) => socket.write(f, i === last ? r : undefined)));
      } else if (s.flood) {
        for (let sent = 0; sent < s.until && !raw.destroyed;) {
          if (!socket.write(s.flood)) {
            await new Promise((r) => {
              const go = () => { socket.off('drain', go); raw.off('close', go); r(); };
              socket.on('drain', go);
              raw.on('close', go);
            });
          }
          sent += s.flood.length;
        }
      } else if (s.wait) {
        await new Promise((r) => setTimeout(r, s.wait));
      } else if (s.end) {
        raw.end();
      } else if (s.reset) {
        raw.resetAndDestroy();
      } else if (s.call) {
        await s.call(raw);
      }
    }
  }

  async stop() {
    for (const s of this.sockets) s.destroy();
    await new Promise((r) => this.server.close(r));
  }
}

module.exports = { RawWsPeer, frame, closeFrame };
