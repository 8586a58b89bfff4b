'use strict';
// A program's changes to globals and prototypes, made after it loaded the
// addon (one before): results stay the engine's own arrays and objects, a
// setter of the program's runs once per assignment and what it throws is
// thrown as it stands, nothing internal passes through the program's code,
// and the access token never reaches the program's URL. Each case runs in a
// worker of its own, so that what it does to its globals stays there; the
// broker runs in another worker.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { Broker } = require('../support/broker');
const { addonPath, freshDir } = require('../support/addon');
const { customer } = require('../support/certs');
const S = require('../support/scenarios');
const A = require('../support/accounting');

process.chdir(freshDir());

let broker;
test.before(async () => {
  broker = await Broker.start({
    ...S.loginRoutes(), ...S.accountRoutes(),
    [A.QUICK_INQUIRY]: { body: A.quickInquiry }, [A.POSITIONS]: { body: A.positions(2, 2) },
  });
});
test.after(async () => { await broker.stop(); });

// Runs `steps({ m, sdk, login }, arg)` in a new worker, after `beforeLoad()`
// and the addon's loading; resolves with what steps returned, or with
// { uncaught } when it threw.
function inWorker(steps, arg = null, beforeLoad = () => {}) {
  const worker = new Worker(`
    const { parentPort, workerData: d } = require('node:worker_threads');
    const compile = (source) => (0, eval)('(' + source + ')');
    compile(d.beforeLoad)();
    const m = require(d.addonPath);
    const sdk = new m.CoreSdk(d.url);
    const login = () => sdk.login(d.nationalId, 'pw', d.cert, d.certPassword);
    let report;
    try { report = compile(d.steps)({ m, sdk, login }, d.arg); } catch (e) { report = { uncaught: String(e) }; }
    parentPort.postMessage(report);
  `, {
    eval: true,
    workerData: {
      addonPath, url: broker.url, nationalId: customer.nationalId, cert: customer.file3des(),
      certPassword: customer.password3des, steps: String(steps), beforeLoad: String(beforeLoad), arg,
    },
  });
  return new Promise((resolve, reject) => {
    worker.once('message', (r) => worker.terminate().then(() => resolve(r)));
    worker.once('error', reject);
  });
}

const signed = { account: '9801234' };

// Worker steps: a throwing setter on Object.prototype[a.key], then a.call.
const throwingSetter = ({ sdk, login }, a) => {
  login();
  const thrown = new Error('thrown by the setter');
  let runs = 0;
  Object.defineProperty(Object.prototype, a.key, {
    configurable: true,
    set() { runs += 1; throw thrown; },
  });
  let outcome = 'returned';
  try {
    (0, eval)(`(${a.call})`)(sdk, a.account);
  } catch (e) {
    outcome = e === thrown ? 'the setter\'s exception' : `${e.code}: ${e.message}`;
  }
  delete Object.prototype[a.key];
  return { outcome, runs };
};

test('a setter on Object.prototype runs once, and what it throws is what the caller gets', async (t) => {
  const cases = [
    ['openTime, in getMarketTime', 'openTime', '(sdk, account) => sdk.getMarketTime(account, "2024-05-02")'],
    ['netAmount, in accountTotalPnl', 'netAmount', '(sdk, account) => sdk.accounting.accountTotalPnl(account)'],
  ];
  for (const [what, key, call] of cases) {
    await t.test(what, async () => {
      const report = await inWorker(throwingSetter, { key, call, account: signed });
      assert.deepEqual(report, { outcome: 'the setter\'s exception', runs: 1 });
    });
  }
});

// Every array in `v` (v included), found with the Array.isArray given.
const arraysIn = String((v, isArray) => {
  const out = new Set();
  const walk = (x) => {
    if (!x || typeof x !== 'object') return;
    if (isArray(x)) out.add(x);
    for (const k of Object.keys(x)) walk(x[k]);
  };
  walk(v);
  return out;
});

// Worker steps: a.change() to the global Array, then results with lists;
// counts their arrays that are and are not the engine's own.
const arraysAfter = ({ sdk, login }, a) => {
  const arrayPrototype = Array.prototype;
  const isArray = Array.isArray;
  const arrays = (0, eval)(`(${a.arraysIn})`);
  (0, eval)(`(${a.change})`)();
  const accounts = login();
  const held = sdk.accounting.inventories(a.account);
  let own = 0;
  let foreign = 0;
  for (const x of arrays([accounts, held], isArray)) {
    if (x.length === 2 && x[0] === accounts) continue;
    if (isArray(x) && Object.getPrototypeOf(x) === arrayPrototype) own += 1;
    else foreign += 1;
  }
  return { own, foreign, accounts: accounts.length, summaries: held.positionSummaries.length };
};

test('the global Array replaced or deleted: results are still the engine\'s arrays', async (t) => {
  const cases = [
    ['a subclass', () => { globalThis.Array = class Mine extends Array {}; }],
    ['a function', () => { globalThis.Array = function () { return {}; }; }],
    ['deleted', () => { delete globalThis.Array; }],
  ];
  for (const [what, change] of cases) {
    await t.test(what, async () => {
      const report = await inWorker(arraysAfter, { change: String(change), arraysIn, account: signed });
      // accounts, positionSummaries and two positionDetails.
      assert.deepEqual(report, { own: 4, foreign: 0, accounts: 2, summaries: 2 });
    });
  }
});

test('a setter on Array.prototype[0] sees only the first elements of the results', async () => {
  const report = await inWorker(({ sdk, login }, a) => {
    const seen = new Map();
    Object.defineProperty(Array.prototype, 0, {
      configurable: true,
      set(v) {
        seen.set(seen.size, v);
        Object.defineProperty(this, 0, { value: v, writable: true, enumerable: true, configurable: true });
      },
    });
    const accounts = login();
    const held = sdk.accounting.inventories(a.account);
    delete Array.prototype[0];
    const firsts = new Set();
    for (const x of (0, eval)(`(${a.arraysIn})`)([accounts, held], Array.isArray)) if (x.length) firsts.add(x[0]);
    const strays = [...seen.values()].filter((v) => !firsts.has(v)).map((v) => JSON.stringify(v).slice(0, 60));
    return { strays, seen: seen.size, firsts: firsts.size, account: accounts[0].account };
  }, { arraysIn, account: signed });
  // The results' arrays (accounts, positionSummaries, two positionDetails)
  // and the array holding the two results, made here.
  assert.deepEqual(report, { strays: [], seen: 4, firsts: 5, account: '9801234' });
});

test('the access token never reaches the program\'s URL class', async (t) => {
  const connect = ({ sdk, login }, a) => {
    login();
    const seen = [];
    (0, eval)(`(${a.change})`)(seen);
    let error = 'connected';
    try {
      sdk.connectWebsocket();
    } catch (e) {
      error = e.message;
    }
    return { leaked: seen.filter((s) => String(s).includes('auth-token')), error };
  };
  // The broker answers the upgrade with its 404.
  const { error: expected } = await inWorker(connect, { change: String(() => {}) });
  assert.equal(expected, 'GenericFailure, HTTP error: 404 Not Found');
  const cases = [
    ['URL replaced by a subclass that keeps its arguments', (seen) => {
      const Original = URL;
      globalThis.URL = class extends Original {
        constructor(...args) {
          seen.push(...args);
          super(...args);
        }
      };
    }],
    ['URL replaced by a function that throws', (seen) => {
      globalThis.URL = function (...args) { seen.push(...args); throw new TypeError('no'); };
    }],
    ['the getters of URL.prototype replaced', (seen) => {
      for (const k of ['href', 'protocol', 'hostname', 'port', 'host', 'pathname', 'search']) {
        const d = Object.getOwnPropertyDescriptor(URL.prototype, k);
        Object.defineProperty(URL.prototype, k, { ...d, get() { seen.push(d.get.call(this)); return d.get.call(this); } });
      }
    }],
    ['Function.prototype.call replaced', (seen) => {
      Function.prototype.call = function (self, ...args) {
        seen.push(String(self));
        return Reflect.apply(this, self, args);
      };
    }],
  ];
  for (const [what, change] of cases) {
    await t.test(what, async () => {
      const report = await inWorker(connect, { change: String(change) });
      assert.deepEqual(report, { leaked: [], error: expected });
    });
  }
});

test('URL missing when the addon loads: loading succeeds, connectWebsocket says it cannot parse', async () => {
  const report = await inWorker(({ sdk, login }) => {
    login();
    try {
      sdk.connectWebsocket();
      return 'connected';
    } catch (e) {
      return `${e.code}: ${e.message}`;
    }
  }, null, () => { delete globalThis.URL; });
  assert.equal(report, 'GenericFailure: GenericFailure, Failed to parse URL');
});
