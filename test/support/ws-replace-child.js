'use strict';
// A program that connects again and again on one CoreSdk, each connection
// replacing the one before, and records the order in which acknowledgements
// reach its callback.
//
//   node ws-replace-child.js <base URL> <connections> <interval ms>
//
// Calls connectWebsocket() <connections> times, one every <interval ms>.
// The server numbers the acknowledgements "c<k>-<i>", k counting the
// connections from 0. Once the last connection has delivered for 100 ms
// (after what the earlier ones had read; at most 60 s), prints { order:
// [orderNo of each call, in order] }.
const { addonPath, freshDir } = require('./addon');

const [base, connections, interval] = process.argv.slice(2);
process.chdir(freshDir());
const { CoreSdk } = require(addonPath);

const sdk = new CoreSdk(base);
const order = [];
sdk.setOnOrder((err, v) => order.push(v.orderNo));

const last = `c${Number(connections) - 1}-`;
let made = 0;
const next = () => {
  sdk.connectWebsocket();
  if (++made < Number(connections)) {
    setTimeout(next, Number(interval));
    return;
  }
  const until = Date.now() + 60000;
  let since = null;
  const poll = () => {
    if (since === null && order.length && order.at(-1).startsWith(last)) since = Date.now();
    if ((since === null || Date.now() - since < 100) && Date.now() < until) {
      setTimeout(poll, 10);
      return;
    }
    // A long line: the exit waits until it is written.
    process.stdout.write(`${JSON.stringify({ order })}\n`, () => process.exit(0));
  };
  poll();
};
next();
