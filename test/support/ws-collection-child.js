'use strict';
// A program that makes CoreSdk objects one after another, each with all four
// callbacks closing over it, and lets each go: only those closures refer to
// it. Run with --expose-gc; prints one JSON line and exits.
//
//   node --expose-gc ws-collection-child.js <base URL> connected|unconnected <count>
//
// connected: each CoreSdk connects, waits for its acknowledgement ("sdk<k>")
// and its end, which the server sends unasked; then the threads and
// descriptors are waited for to come back (the last ends are taken off the
// queue, and their CoreSdk objects let go, turns after the callbacks). Then
// full collections with turns of the event loop between them, until all are
// collected or ten have run. Prints
// { made, wrong: [what went wrong before letting go], collected,
//   threads: [before, after], fds: [before, after] }.
const fs = require('node:fs');
const { addonPath, freshDir } = require('./addon');

const [base, mode, countArg] = process.argv.slice(2);
const count = Number(countArg);
process.chdir(freshDir());
const { CoreSdk } = require(addonPath);

const threads = () => Number(/^Threads:\s+(\d+)$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
const fds = () => fs.readdirSync('/proc/self/fd').length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Made before the counts are taken: the log files and the logger thread
// come with the first CoreSdk and stay for the process.
globalThis.throwaway = new CoreSdk(base);
const before = { threads: threads(), fds: fds() };

let collected = 0;
const registry = new FinalizationRegistry(() => { collected += 1; });
const wrong = [];

// Each callback uses its CoreSdk, as a program's would (one that reconnects
// after an end, one that keeps a notification with its source). Resolves,
// holding nothing that refers to the CoreSdk, once the acknowledgement and
// the end have both come; without a connection, at once.
function makeOne(n) {
  const sdk = new CoreSdk(base);
  registry.register(sdk, n);
  const state = { order: null, end: null, done: null };
  const finished = new Promise((resolve) => { state.done = resolve; });
  const check = () => { if (state.order !== null && state.end !== null) state.done(); };
  const seen = (from, v) => {
    if (!(from instanceof CoreSdk)) wrong.push(`${n}: a notification from nowhere`);
    state.order = v.orderNo;
    check();
  };
  const reconnectLater = (from, why) => {
    state.end = why;
    check();
    // A program's own switch, off here.
    if (state.reconnect) setTimeout(() => from.connectWebsocket(), 1000);
  };
  sdk.setOnOrder((e, v) => seen(sdk, v));
  sdk.setOnFilled((e, v) => seen(sdk, v));
  sdk.setOnError((e, text) => reconnectLater(sdk, `error ${text}`));
  sdk.setOnDisconnected((e, text) => reconnectLater(sdk, text));
  if (mode !== 'connected') return null;
  sdk.connectWebsocket();
  return finished.then(() => {
    if (state.order !== `sdk${n}` || state.end !== 'Shutdown') wrong.push(`${n}: ${state.order}, ${state.end}`);
  });
}

(async () => {
  for (let n = 0; n < count; n++) await makeOne(n);
  let after = { threads: threads(), fds: fds() };
  while (mode === 'connected' && (after.threads !== before.threads || after.fds !== before.fds)) {
    await sleep(10);
    after = { threads: threads(), fds: fds() };
  }
  for (let i = 0; i < 10 && collected < count; i++) {
    global.gc();
    await sleep(10);
  }
  process.stdout.write(`${JSON.stringify({
    made: count, wrong, collected, threads: [before.threads, after.threads], fds: [before.fds, after.fds],
  })}\n`);
  process.exit(0);
})();
