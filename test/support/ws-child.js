'use strict';
// A CoreSdk in a process of its own, for what a test process cannot host:
// uncaught exceptions and trust roots from the environment. Prints one JSON
// line per event and exits on the first terminal one.
//
//   node ws-child.js <base URL> throwing-callback | notification | end | throwing-setter <n> |
//     array-prototype <n> <what> <when> [slow]
//
// throwing-setter: an Object.prototype setter of `symbol` that throws on
// every other call; once <n> notifications are delivered or thrown, prints
// { setter: [[orderNo, threw]], order: [orderNo], filled: [orderNo], uncaught: [message] }.
// array-prototype: Array.prototype's chain made hostile (<what>: indices with
// getters, setters or read-only values, or a proxy as its prototype; where a
// conversion that went through an array would be seen), before the run or
// (<when> late) by the first record's conversion; once <n> notifications are
// delivered, prints { order: [orderNo or what came instead], filled: [...],
// converted: { orderNo: conversions }, met: ["trap:key" of each call of a
// proxy's trap, a getter or a setter on the chain not made by Node's code] }.
// end: waits for the end of the connection, 200 ms more and the connection's
// record to go, and prints { end: [slot, text], ws: [records of the reader, as
// "LEVEL message"], dropped: how many times the connection's record was dropped }.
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
  // Printed 200 ms after the last expected outcome: anything more would be a
  // record delivered or thrown twice.
  let timer = null;
  const settle = () => {
    clearTimeout(timer);
    if (seen.order.length + seen.filled.length + seen.uncaught.length >= Number(count)) timer = setTimeout(report, 200);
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
} else if (scenario === 'array-prototype') {
  // Kept in strings and plain objects: the child's own arrays would meet the
  // chain too.
  const [what, when, pace] = process.argv.slice(5);
  // With `slow`, each callback takes 2 ms: a run then spans several turns of
  // the event loop, and its delivery resumes after each.
  const busy = () => {
    if (pace !== 'slow') return;
    for (const until = process.hrtime.bigint() + 2000000n; process.hrtime.bigint() < until;);
  };
  const seen = { order: '', filled: '', converted: {}, met: '' };
  const isRecord = (v) => v !== null && typeof v === 'object' && Object.prototype.hasOwnProperty.call(v, 'orderNo');
  // A call on the chain counts unless Node's own code made it (its arrays
  // meet the chain as well); the stack is read with the count off, for
  // reading it runs Node's code too.
  let reading = false;
  const met = (name, key) => {
    if (reading) return;
    reading = true;
    try {
      if (!/\bnode:/.test(new Error().stack)) seen.met += ` ${name}:${String(key)}`;
    } finally {
      reading = false;
    }
  };
  // A proxy as Array.prototype's prototype: every trap counted, and a record
  // assigned through it given to onRecord(key, receiver) when there is one.
  const proxy = (onRecord) => new Proxy(Object.prototype, {
    get(t, k, r) { met('get', k); return Reflect.get(t, k, r); },
    has(t, k) { met('has', k); return Reflect.has(t, k); },
    defineProperty(t, k, d) { met('defineProperty', k); return Reflect.defineProperty(t, k, d); },
    getOwnPropertyDescriptor(t, k) { met('getOwnPropertyDescriptor', k); return Reflect.getOwnPropertyDescriptor(t, k); },
    set(t, k, v, r) {
      met('set', k);
      return onRecord && isRecord(v) ? onRecord(k, r) : Reflect.set(t, k, v, r);
    },
  });
  // Index i of Array.prototype: a getter (i % 3 = 1), a setter that keeps
  // nothing (2) or a read-only value (0).
  const defineIndices = (from, to) => {
    for (let i = from; i <= to; i += 1) {
      const d = [{ value: 'read-only' }, { get() { met('getter', i); return 'from the prototype'; } },
        { set() { met('setter', i); } }][i % 3];
      Object.defineProperty(Array.prototype, i, { configurable: true, ...d });
    }
  };
  const hostile = {
    // A getter-only index 1, a setter at 2 and a read-only index 3.
    'indices 1-3': () => defineIndices(1, 3),
    // The same at every index a run of the notifications could take.
    'every index': () => defineIndices(0, Number(count) + 8),
    'a proxy replacing each record': () => Object.setPrototypeOf(Array.prototype, proxy((k, r) => {
      Object.defineProperty(r, k, { value: 'FAKE', writable: true, enumerable: true, configurable: true });
      return true;
    })),
    'a proxy taking each record': () => Object.setPrototypeOf(Array.prototype, proxy(() => true)),
    'a proxy refusing each record': () => Object.setPrototypeOf(Array.prototype, proxy(() => false)),
    'a proxy watching': () => Object.setPrototypeOf(Array.prototype, proxy(null)),
  }[what];
  const undo = () => {
    Object.setPrototypeOf(Array.prototype, Object.prototype);
    for (const i of Object.getOwnPropertyNames(Array.prototype)) if (/^\d+$/.test(i)) delete Array.prototype[i];
  };
  // The field setter counts each record's conversions; late, its first call
  // (once a run's conversion is under way) makes the chain hostile.
  let installed = false;
  const install = () => {
    installed = true;
    hostile();
  };
  Object.defineProperty(Object.prototype, 'symbol', {
    configurable: true,
    set(v) {
      seen.converted[this.orderNo] = (seen.converted[this.orderNo] || 0) + 1;
      if (!installed) install();
      Object.defineProperty(this, 'symbol', { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
  if (when !== 'late') install();
  // Printed 200 ms after the last expected record (a record delivered twice
  // would come meanwhile), the chain made plain again first.
  let delivered = 0;
  for (const slot of ['order', 'filled']) {
    sdk[slot === 'order' ? 'setOnOrder' : 'setOnFilled']((err, v) => {
      seen[slot] += ` ${err ? `error:${err.message}` : (v && v.orderNo) || String(v)}`;
      busy();
      if (++delivered !== Number(count)) return;
      undo();
      delete Object.prototype.symbol;
      setTimeout(() => {
        const list = (text) => text.trim().split(' ').filter(Boolean);
        out({ order: list(seen.order), filled: list(seen.filled), converted: seen.converted, met: list(seen.met) });
        process.exit(0);
      }, 200);
    });
  }
} else if (scenario === 'end') {
  // The connection's record goes once its end is reported: its own record, not
  // the reader's. It is written on this thread when the listener's end is taken
  // off the queue, which may come turns after the callback.
  const dropped = 'INFO dropping websocket connection';
  const report = (slot, text) => {
    const all = decodeProgramLog(dir).map((l) => /^\[\S+ \S+ \S+ (\w+) core_sdk::transport::websocket\] (.*)$/s.exec(l))
      .filter(Boolean).map((r) => `${r[1]} ${r[2]}`);
    if (!all.includes(dropped)) {
      setTimeout(report, 10, slot, text);
      return;
    }
    out({ end: [slot, text], ws: all.filter((r) => r !== dropped), dropped: all.filter((r) => r === dropped).length });
    process.exit(0);
  };
  const ended = (slot) => (err, text) => setTimeout(report, 200, slot, text);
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
