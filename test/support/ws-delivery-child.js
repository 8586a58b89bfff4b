'use strict';
// A CoreSdk whose order callback throws once in the middle of a burst, in a
// process of its own (the throw becomes its uncaught exception). Prints one
// JSON line per event and exits by itself.
//
//   node ws-delivery-child.js <base URL> <notifications> <orderNo that throws>
//
// Prints { connected: true }; once <notifications> calls of the order and
// fill callbacks have been seen, and 200 ms more (anything after would be
// one too many), prints { calls: ["order <orderNo>" | "filled <orderNo>"],
// uncaught: [message] }.
const { addonPath, freshDir } = require('./addon');

const [base, count, throwAt] = process.argv.slice(2);
const out = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
process.chdir(freshDir());
const { CoreSdk } = require(addonPath);

const sdk = new CoreSdk(base);
const calls = [];
const uncaught = [];
process.on('uncaughtException', (e) => uncaught.push(e.message));
let timer = null;
const seen = (slot, v) => {
  calls.push(`${slot} ${v.orderNo}`);
  if (calls.length === Number(count) && !timer) {
    timer = setTimeout(() => {
      out({ calls, uncaught });
      process.exit(0);
    }, 200);
  }
};
sdk.setOnOrder((err, v) => {
  seen('order', v);
  if (v.orderNo === throwAt) throw new Error(`thrown at ${v.orderNo}`);
});
sdk.setOnFilled((err, v) => seen('filled', v));
sdk.connectWebsocket();
out({ connected: true });
