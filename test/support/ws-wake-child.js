'use strict';
// Two CoreSdks of one thread, in a process of its own run with --expose-gc.
// B has notifications waiting for the loop's next turn, behind A, which the
// program lets go at its end and which is collected before that turn comes.
// B must still be delivered within a few turns, whatever became of A.
//
//   node --expose-gc ws-wake-child.js [worker]
//
// With `worker`, all of it runs in a worker thread, which has a loop and a
// slice of its own. Prints one JSON line and exits: { calls: [...], owed, delivered, turns,
// aCollected }, once B has all and A's collection is seen, or after `kTurns`
// turns counted from B's first call.
const fs = require('node:fs');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { addonPath, freshDir } = require('./addon');
const { LogWatch } = require('./log-watch');
const { ack } = require('./notifications');

const inWorker = process.argv[2] === 'worker';
if (isMainThread) process.chdir(freshDir());
const dir = process.cwd();

const kA = 20;           // A's acknowledgements, then its close
const kBlockAt = kA - 1;  // A's call that outlasts the turn's slice: its end is left
const kB = 200;          // B's burst, then one more
const kTurns = 2000;     // far more than B's values: each turn delivers one at least
const busy = (ms) => {
  const until = performance.now() + ms;
  while (performance.now() < until);
};
const listeners = () => fs.readdirSync('/proc/self/task').filter((t) => {
  try { return fs.readFileSync(`/proc/self/task/${t}/comm`, 'utf8').trim() === 'tellsar_event_l'; } catch { return false; }
}).length;

// `peer` takes send and burst, as a WsPeer does, and ending(texts, code,
// index): the texts and a close frame in one write; `report` the outcome.
async function run(url, peer, report) {
  const { CoreSdk } = require(addonPath);
  const watch = new LogWatch(dir);
  const calls = [];
  let aCollected = false;
  // Held by a global: a registry that is itself collected reports nothing.
  globalThis.registry = new FinalizationRegistry(() => { aCollected = true; });

  // B's wake-up comes before A's in a turn: its function was made first.
  const b = new CoreSdk(url);
  let delivered = 0;
  let turns = 0;
  let aEnded = false;
  let collecting = false;
  const countTurns = () => {
    turns += 1;
    // Should a loaded machine have cut A short again, A is collected later.
    if (!aCollected && turns % 50 === 0) global.gc();
    if ((delivered === kB + 1 && aCollected) || turns >= kTurns) report({ calls, owed: kB + 1, delivered, turns, aCollected });
    else setImmediate(countTurns);
  };
  // Each call that matters outlasts the slice, so that B is cut short and
  // waits in line. B's first call after A's end collects A, which is
  // finalized once this turn's I/O is over. (Where a loaded machine let B's
  // burst be read a turn early, B's first call comes before A's end.)
  b.setOnOrder((err, v) => {
    delivered += 1;
    if (delivered === 1) calls.push(`b ${v.orderNo}`);
    if (aEnded && !collecting) {
      collecting = true;
      global.gc();
      busy(12);
      setImmediate(countTurns);
    } else if (delivered === 1) {
      busy(12);
    }
  });
  b.connectWebsocket();

  let a = new CoreSdk(url);
  globalThis.registry.register(a, 'a');
  a.setOnOrder((err, v) => {
    calls.push(`a ${v.orderNo}`);
    if (v.orderNo !== `A${kBlockAt}`) return;
    // While this call holds the thread: B's burst is read and queued (the
    // later mark read means so) and A's end is queued behind the rest of A's
    // (its listener has ended). Then the slice runs out with A cut short.
    peer.burst(ack('B{i}'), kB, 0).catch(() => {});
    watch.blockUntil("B's burst read", () => watch.countRead('"orderNo":"B') === kB);
    peer.send([{ text: ack('Bmark') }], 0).catch(() => {});
    watch.blockUntil("B's mark read", () => watch.countRead('"orderNo":"Bmark"') === 1);
    watch.blockUntil("A's listener ended", () => listeners() === 1);
    busy(12);
  });
  a.setOnDisconnected((err, text) => {
    calls.push(`a ${text}`);
    aEnded = true;
    a = null;
  });
  a.connectWebsocket();

  await peer.ending(Array.from({ length: kA }, (_, i) => ack(`A${i}`)), 1000, 1);
}

const print = (o) => {
  process.stdout.write(`${JSON.stringify(o)}\n`);
  process.exit(0);
};
if (!isMainThread) {
  // The peer's worker is the main thread's: its commands go through it.
  const ask = (op) => async (...args) => parentPort.postMessage({ op, args });
  const peer = { send: ask('send'), burst: ask('burst'), ending: ask('ending') };
  run(workerData, peer, ask('report'));
} else {
  const { WsPeer, textFrame } = require('./ws-peer');
  const { closeFrame } = require('./raw-ws-peer');
  WsPeer.start().then((peer) => {
    peer.ending = (texts, code, index) =>
      peer.send([{ raw: [...Buffer.concat([...texts.map(textFrame), closeFrame(code)])] }], index);
    peer.report = print;
    if (!inWorker) return run(peer.url, peer, print);
    return new Worker(__filename, { workerData: peer.url }).on('message', ({ op, args }) => peer[op](...args));
  });
}
