'use strict';
// A program that holds its CoreSdk in a global and watches what the
// connection leaves once its end is reported. Prints one JSON line per event.
//
//   node ws-release-child.js <base URL>
//
// Connects and prints { connected: 1 }. On the end, prints { end: [slot, text] },
// then polls until the thread count is back to what it was before
// connectWebsocket and no socket the connection opened is open (the threads
// end and the socket closes turns after the callback), and prints
// { released: { threads: [before, now], left: [sockets still open] } };
// then connects again and prints { connected: 2 }. Prints { order: orderNo }
// per acknowledgement and exits after the first one on the second connection.
const fs = require('node:fs');
const { addonPath, freshDir } = require('./addon');

const [base] = process.argv.slice(2);
const out = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
process.chdir(freshDir());
const { CoreSdk } = require(addonPath);

const threads = () => Number(/^Threads:\s+(\d+)$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
// The inodes of the sockets open in this process (its stdout is one too).
const sockets = () => fs.readdirSync('/proc/self/fd').map((fd) => {
  try { return fs.readlinkSync(`/proc/self/fd/${fd}`); } catch { return ''; }
}).filter((l) => l.startsWith('socket:['));

globalThis.sdk = new CoreSdk(base);
let connections = 0;
let before;
let opened;

function connect() {
  before = { threads: threads(), sockets: new Set(sockets()) };
  globalThis.sdk.connectWebsocket();
  opened = sockets().filter((s) => !before.sockets.has(s));
  out({ connected: ++connections });
}

function ended(slot) {
  return (err, text) => {
    out({ end: [slot, text] });
    const poll = () => {
      const now = threads();
      const open = new Set(sockets());
      const left = opened.filter((s) => open.has(s));
      if (now !== before.threads || left.length) {
        setTimeout(poll, 10);
        return;
      }
      out({ released: { threads: [before.threads, now], left } });
      connect();
    };
    poll();
  };
}

globalThis.sdk.setOnOrder((err, v) => {
  out({ order: v.orderNo });
  if (connections === 2) process.exit(0);
});
globalThis.sdk.setOnDisconnected(ended('disconnected'));
globalThis.sdk.setOnError(ended('error'));
connect();
