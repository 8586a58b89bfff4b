'use strict';
// A CoreSdk in a process of its own, for what a test process cannot host:
// uncaught exceptions and trust roots from the environment. Prints one JSON
// line per event and exits on the first terminal one.
//
//   node ws-child.js <base URL> throwing-callback | notification | end | throwing-setter <n> | indexed-prototype <n> [late]
//
// throwing-setter: an Object.prototype setter of `symbol` that throws on
// every other call; once <n> notifications are delivered or thrown, prints
// { setter: [[orderNo, threw]], order: [orderNo], filled: [orderNo], uncaught: [message] }.
// indexed-prototype [late]: Array.prototype holds a getter-only index 1, a
// setter at index 2 and a read-only index 3 (where a conversion that went
// through an array would be seen), from the start or (late) from the first
// record's conversion on; once <n> notifications are delivered, prints
// { order: [orderNo or what came instead], filled: [...], setter: count }.
// end: waits for the end of the connection and prints
// { end: [slot, text], ws: [records of the reader, as "LEVEL message"] }.
const { addonPath, freshDir, decodeProgramLog } = require('./addon');

const [base, scenario, count] = process.argv.slice(2);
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
} else if (scenario === 'throwing-setter') {
  const seen = { setter: [], order: [], filled: [], uncaught: [] };
  const report = () => {
    out(seen);
    process.exit(0);
  };
  // Printed 200 ms after the last expected outcome (anything more would be a
  // record delivered or thrown twice), or after 2 s without one.
  let timer = null;
  const settle = () => {
    clearTimeout(timer);
    const done = seen.order.length + seen.filled.length + seen.uncaught.length >= Number(count);
    timer = setTimeout(report, done ? 200 : 2000);
  };
  Object.defineProperty(Object.prototype, 'symbol', {
    configurable: true,
    set(v) {
      const threw = seen.setter.length % 2 === 1;
      seen.setter.push([this.orderNo, threw]);
      if (threw) throw new Error(`thrown for ${this.orderNo}`);
      Object.defineProperty(this, 'symbol', { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
  process.on('uncaughtException', (e) => {
    seen.uncaught.push(e.message);
    settle();
  });
  for (const slot of ['order', 'filled']) {
    sdk[slot === 'order' ? 'setOnOrder' : 'setOnFilled']((err, v) => {
      seen[slot].push(err ? `error ${err.message}` : v.orderNo);
      settle();
    });
  }
} else if (scenario === 'indexed-prototype') {
  // Kept in strings: the test's own arrays would meet the same indices.
  const seen = { order: '', filled: '', setter: 0 };
  const indices = { 1: { get() { return 'from the prototype'; } }, 2: { set() { seen.setter += 1; } }, 3: { value: 'read-only' } };
  const define = () => {
    for (const [i, d] of Object.entries(indices)) Object.defineProperty(Array.prototype, i, { configurable: true, ...d });
  };
  if (process.argv[5] === 'late') {
    // Defined by the first record's conversion, once a run's is under way.
    Object.defineProperty(Object.prototype, 'symbol', {
      configurable: true,
      set(v) {
        if (!Object.getOwnPropertyDescriptor(Array.prototype, '1')) define();
        Object.defineProperty(this, 'symbol', { value: v, writable: true, enumerable: true, configurable: true });
      },
    });
  } else {
    define();
  }
  let delivered = 0;
  for (const slot of ['order', 'filled']) {
    sdk[slot === 'order' ? 'setOnOrder' : 'setOnFilled']((err, v) => {
      seen[slot] += ` ${err ? `error:${err.message}` : (v && v.orderNo) || String(v)}`;
      if (++delivered === Number(count)) {
        for (const i of Object.keys(indices)) delete Array.prototype[i];
        out({ order: seen.order.trim().split(' '), filled: seen.filled.trim().split(' '), setter: seen.setter });
        process.exit(0);
      }
    });
  }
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
