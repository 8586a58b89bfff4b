'use strict';
// A program that keeps no reference to its CoreSdk, in a process of its own
// run with --expose-gc: what keeps it alive must be the connection itself.
// Prints one JSON line per event and never exits on purpose.
//
//   node --expose-gc ws-lifetime-child.js <base URL> <connections> [held]
//
// Connects <connections> times (each connection replaces the one before) and
// prints { connected: n }, or { error: message } when it throws. Full collections run every 20 ms on a timer that
// keeps nothing alive; { collections: 3 } is printed after the third. Prints
// { order: orderNo } per acknowledgement, { end: [slot, text] } per reported
// end, and { collected: true } once the CoreSdk is collected. After an end,
// collections go on, on a timer that does keep the process alive, until the
// CoreSdk is collected. With `held`, a global refers to the CoreSdk, nothing
// is collected and no such timer runs.
const { addonPath, freshDir } = require('./addon');

const [base, connections, held] = process.argv.slice(2);
const out = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
process.chdir(freshDir());
const { CoreSdk } = require(addonPath);

// Held by a global: a registry that is itself collected reports nothing.
let collected = false;
globalThis.registry = new FinalizationRegistry(() => {
  collected = true;
  out({ collected });
});
const sdk = new CoreSdk(base);
globalThis.registry.register(sdk, 'sdk');
if (held) globalThis.kept = sdk;

let collections = 0;
setInterval(() => {
  global.gc();
  if (++collections === 3) out({ collections });
}, 20).unref();

// The CoreSdk can go only once the connection's end is taken off the queue,
// which may come turns after the callback.
const ended = (slot) => (err, text) => {
  out({ end: [slot, text] });
  if (held) return;
  const collect = () => {
    global.gc();
    if (!collected) setTimeout(collect, 20);
  };
  setTimeout(collect, 20);
};
sdk.setOnOrder((err, v) => out({ order: v.orderNo }));
sdk.setOnDisconnected(ended('disconnected'));
sdk.setOnError(ended('error'));
for (let n = 1; n <= Number(connections); n++) {
  try {
    sdk.connectWebsocket();
    out({ connected: n });
  } catch (e) {
    out({ error: e.message });
  }
}
