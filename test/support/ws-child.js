'use strict';
// A CoreSdk in a process of its own, for what a test process cannot host:
// uncaught exceptions and trust roots from the environment. Prints one JSON
// line per event and exits on the first terminal one.
//
//   node ws-child.js <base URL> throwing-callback | notification | end
//
// end: waits for the end of the connection and prints
// { end: [slot, text], ws: [records of the reader, as "LEVEL message"] }.
const { addonPath, freshDir, decodeProgramLog } = require('./addon');

const [base, scenario] = process.argv.slice(2);
const out = (o) => process.stdout.write(`${JSON.stringify(o)}\n`);
const dir = freshDir();
process.chdir(dir);
const { CoreSdk } = require(addonPath);
const sdk = new CoreSdk(base);

if (scenario === 'throwing-callback') {
  process.on('uncaughtException', (e) => {
    out({ uncaught: e.message });
    process.exit(0);
  });
  sdk.setOnDisconnected(() => { throw new Error('thrown by the callback'); });
} else if (scenario === 'end') {
  const ended = (slot) => (err, text) => setTimeout(() => {
    const ws = decodeProgramLog(dir).map((l) => /^\[\S+ \S+ \S+ (\w+) core_sdk::transport::websocket\] (.*)$/s.exec(l))
      .filter(Boolean).map((r) => `${r[1]} ${r[2]}`);
    out({ end: [slot, text], ws });
    process.exit(0);
  }, 200);
  sdk.setOnDisconnected(ended('disconnected'));
  sdk.setOnError(ended('error'));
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
