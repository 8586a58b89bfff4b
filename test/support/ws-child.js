'use strict';
// A CoreSdk in a process of its own, for what a test process cannot host:
// uncaught exceptions and trust roots from the environment. Prints one JSON
// line per event and exits on the first terminal one.
//
//   node ws-child.js <base URL> throwing-callback | notification
const { addonPath } = require('./addon');

const [base, scenario] = process.argv.slice(2);
const out = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
process.chdir(require('./addon').freshDir());
const { CoreSdk } = require(addonPath);
const sdk = new CoreSdk(base);

if (scenario === 'throwing-callback') {
  process.on('uncaughtException', (e) => {
    out({ uncaught: e.message });
    process.exit(0);
  });
  sdk.setOnDisconnected(() => { throw new Error('thrown by the callback'); });
} else {
  sdk.setOnOrder((err, v) => {
    out({ order: v.orderNo });
    process.exit(0);
  });
}
try {
  sdk.connectWebsocket();
  out({ connected: true });
} catch (e) {
  out({ error: e.message, code: e.code });
  process.exit(0);
}
