'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { addonPath, loadInFreshDir } = require('../support/addon');

const { sdk: m, dir } = loadInFreshDir();
const { CoreSdk, Stock, Accounting, PelmoraRealtime } = m;

const ENUMS = ['BSAction', 'TimeInForce', 'OrderType', 'PriceType', 'MarketType', 'QueryType'];
const CLASSES = ['CoreSdk', 'Stock', 'Accounting', 'PelmoraRealtime'];

test('exports: the enum objects first, then the four classes', () => {
  const keys = Object.keys(m);
  assert.deepEqual(keys.slice(0, ENUMS.length), ENUMS);
  assert.deepEqual([...keys.slice(ENUMS.length)].sort(), [...CLASSES].sort());
  for (const c of CLASSES) assert.equal(typeof m[c], 'function');
});

test('the addon exports napi_register_module_v1 as its only function symbol', () => {
  const out = execFileSync('nm', ['-D', '--defined-only', addonPath], { encoding: 'utf8' });
  const functions = out.split('\n').filter((l) => / [TtWi] /.test(l)).map((l) => l.split(' ').pop());
  assert.deepEqual(functions, ['napi_register_module_v1']);
});

test('prototypes hold their members with the registered attributes', () => {
  const expected = {
    CoreSdk: ['accounting', 'connectWebsocket', 'getMarketTime', 'getRealtimeToken', 'login',
      'registerApiAuth', 'setOnDisconnected', 'setOnError', 'setOnFilled', 'setOnOrder', 'stock'],
    Stock: ['filledDetailHistory', 'filledHistory', 'getFilled', 'getFilledDetail', 'getOrderResults',
      'marginQuota', 'modifyPrice', 'modifyVolume', 'orderHistory', 'placeOrder',
      'queryAttentionStock', 'queryDispositionStock', 'shortDaytradeQuota'],
    Accounting: ['accountStatment', 'accountTotalPnl', 'bankBalance', 'historySettlement',
      'inventories', 'realizedProfitAndLoses', 'zazevoBalance', 'todaySettlement', 'todayTradeSummary'],
    PelmoraRealtime: ['realtimeRestUrl', 'realtimeWsNormalUrl', 'realtimeWsSpeedUrl'],
  };
  const getters = new Set(['accounting', 'stock', 'realtimeRestUrl', 'realtimeWsNormalUrl', 'realtimeWsSpeedUrl']);
  for (const [cls, members] of Object.entries(expected)) {
    const proto = m[cls].prototype;
    assert.deepEqual(Object.getOwnPropertyNames(proto), ['constructor', ...members], cls);
    assert.deepEqual(Object.getOwnPropertyNames(m[cls]).filter((n) => !['length', 'name', 'prototype', 'arguments', 'caller'].includes(n)), [], `${cls} has no static members`);
    for (const name of members) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      assert.equal(d.enumerable, true, `${cls}.${name}`);
      assert.equal(d.configurable, true, `${cls}.${name}`);
      if (getters.has(name)) {
        assert.equal(typeof d.get, 'function', `${cls}.${name} getter`);
        assert.equal(d.set, undefined, `${cls}.${name} has no setter`);
      } else {
        assert.equal(typeof d.value, 'function', `${cls}.${name}`);
        assert.equal(d.writable, true, `${cls}.${name}`);
      }
    }
  }
});

test('a receiver that is not the method\'s own native object is refused', () => {
  const sdk = new CoreSdk();
  const cases = [
    ['getter on a plain object', () => Object.getOwnPropertyDescriptor(CoreSdk.prototype, 'accounting').get.call({}), 'JsCoreSDK'],
    ['getter on a Stock', () => Object.getOwnPropertyDescriptor(CoreSdk.prototype, 'stock').get.call(sdk.stock), 'JsCoreSDK'],
    ['CoreSdk method on a PelmoraRealtime', () => CoreSdk.prototype.login.call(new PelmoraRealtime()), 'JsCoreSDK'],
    ['Stock method on an Accounting', () => Stock.prototype.placeOrder.call(sdk.accounting, {}), 'JsStock'],
    ['Accounting method on a CoreSdk', () => Accounting.prototype.inventories.call(sdk, {}), 'JsAccounting'],
    ['Stock method on a number', () => Stock.prototype.getFilled.call(5, {}), 'JsStock'],
  ];
  for (const [name, fn, type] of cases) {
    assert.throws(fn, (e) => {
      assert.equal(e.message, `Failed to unwrap exclusive reference of \`${type}\` type from napi value`, name);
      assert.equal(e.code, 'InvalidArg', name);
      return true;
    }, name);
  }
});

test('CoreSdk constructor arguments', () => {
  for (const args of [[], [undefined], [null], [''], ['http://127.0.0.1:1/'], ['x', 42]]) {
    const sdk = new CoreSdk(...args);
    assert.ok(sdk instanceof CoreSdk);
    assert.equal(sdk.stock, sdk.stock);
    assert.equal(sdk.accounting, sdk.accounting);
    assert.ok(sdk.stock instanceof Stock);
    assert.ok(sdk.accounting instanceof Accounting);
  }
  const a = new CoreSdk();
  const b = new CoreSdk();
  assert.notEqual(a.stock, b.stock);
  assert.notEqual(a.accounting, b.accounting);
});

test('CoreSdk(42) throws StringExpected and creates no ./log', () => {
  const fresh = fs.mkdtempSync(path.join(dir, 'no-log-'));
  const here = process.cwd();
  process.chdir(fresh);
  try {
    assert.throws(() => new CoreSdk(42), (e) => e.code === 'StringExpected' && /number 42/.test(e.message));
    assert.throws(() => new CoreSdk({}), { code: 'StringExpected' });
    assert.equal(fs.existsSync(path.join(fresh, 'log')), false);
  } finally {
    process.chdir(here);
  }
});

test('the classes called without new throw a TypeError and create nothing', () => {
  const fresh = fs.mkdtempSync(path.join(dir, 'no-new-'));
  const out = execFileSync(process.execPath, ['-e', `
    process.chdir(${JSON.stringify(fresh)});
    const m = require(${JSON.stringify(addonPath)});
    const calls = [
      () => m.CoreSdk('http://127.0.0.1:1'),
      () => m.CoreSdk.call(globalThis),
      () => m.CoreSdk.apply(m, []),
      () => m.Stock(),
      () => m.Accounting.call({}),
      () => m.PelmoraRealtime(),
    ];
    const seen = calls.map((call) => {
      try {
        return ['returned', typeof call()];
      } catch (e) {
        return [e.constructor.name, e.message, ...(e.code === undefined ? [] : [e.code])];
      }
    });
    // Neither receiver was taken for a CoreSdk.
    const stockGetter = Object.getOwnPropertyDescriptor(m.CoreSdk.prototype, 'stock').get;
    for (const receiver of [m, globalThis]) {
      try { stockGetter.call(receiver); seen.push('attached'); } catch (e) { seen.push(e.code); }
    }
    seen.push(require('node:fs').existsSync('log'));
    seen.push(typeof new m.CoreSdk().stock, typeof new (class extends m.CoreSdk {})().stock);
    console.log(JSON.stringify(seen));
  `], { encoding: 'utf8' });
  const refused = (name) => ['TypeError', `Class constructor ${name} cannot be invoked without 'new'`];
  assert.deepEqual(JSON.parse(out), [
    refused('CoreSdk'), refused('CoreSdk'), refused('CoreSdk'), refused('Stock'), refused('Accounting'),
    refused('PelmoraRealtime'), 'InvalidArg', 'InvalidArg', false, 'object', 'object',
  ]);
});

test('constructing creates the three log files of the day', () => {
  new CoreSdk();
  const d = new Date();
  const day = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
  for (const prefix of ['program', 'client', 'notify']) {
    assert.ok(fs.existsSync(path.join(dir, 'log', `${prefix}.log.${day}`)), `${prefix}.log.${day}`);
  }
});

test('a regular file named log: construction succeeds and sets up no logging', () => {
  const fresh = fs.mkdtempSync(path.join(dir, 'file-log-'));
  fs.writeFileSync(path.join(fresh, 'log'), 'not a directory');
  const out = execFileSync(process.execPath, ['-e', `
    process.chdir(${JSON.stringify(fresh)});
    const { CoreSdk } = require(${JSON.stringify(addonPath)});
    const sdk = new CoreSdk();
    console.log(typeof sdk.stock);
  `], { encoding: 'utf8' });
  assert.equal(out.trim(), 'object');
  assert.equal(fs.readFileSync(path.join(fresh, 'log'), 'utf8'), 'not a directory');
});

test('Stock and Accounting made by JavaScript have no login state', () => {
  const stock = new Stock();
  const accounting = new Accounting('ignored');
  assert.ok(stock instanceof Stock);
  assert.throws(() => stock.getFilled({ account: '1' }), { code: 'GenericFailure', message: 'should have sdk_handler' });
  assert.throws(() => accounting.inventories({ account: '1' }), { code: 'GenericFailure', message: 'should have sdk_handler' });
});

test('PelmoraRealtime: fixed endpoints, also on the prototype, no setter, no log', () => {
  const fresh = fs.mkdtempSync(path.join(dir, 'pelmora-'));
  const out = execFileSync(process.execPath, ['-e', `
    process.chdir(${JSON.stringify(fresh)});
    const { PelmoraRealtime } = require(${JSON.stringify(addonPath)});
    const p = new PelmoraRealtime(1, 2);
    p.realtimeRestUrl = 'changed';
    const proto = PelmoraRealtime.prototype;
    console.log(JSON.stringify([p.realtimeRestUrl, p.realtimeWsNormalUrl, p.realtimeWsSpeedUrl,
      proto.realtimeRestUrl, proto.realtimeWsNormalUrl]));
  `], { encoding: 'utf8' });
  const [rest, normal, speed, protoRest, protoNormal] = JSON.parse(out);
  assert.equal(rest.length, 31);
  assert.equal(normal.length, 35);
  assert.match(rest, /^https:\/\/[^/:?]+\/marketdata$/);
  assert.match(normal, /^wss:\/\/[^/:?]+\/marketdata$/);
  assert.equal(speed, normal);
  assert.equal(protoRest, rest);
  assert.equal(protoNormal, normal);
  assert.equal(fs.existsSync(path.join(fresh, 'log')), false);
});

test('the module loads in a worker thread and in the main thread of one process', async () => {
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const m = require(${JSON.stringify(addonPath)});
    const sdk = new m.CoreSdk();
    parentPort.postMessage([Object.keys(m).length, sdk.stock instanceof m.Stock,
      new m.PelmoraRealtime().realtimeRestUrl.length]);
  `, { eval: true });
  const [count, isStock, len] = await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.equal(count, Object.keys(m).length);
  assert.equal(isStock, true);
  assert.equal(len, 31);
  // The worker's classes are its own: the main thread's still work.
  assert.ok(new CoreSdk().stock instanceof Stock);
  await worker.terminate();
});

test('a Stock kept by JavaScript outlives its collected CoreSdk', async () => {
  assert.equal(typeof global.gc, 'function', 'run with --expose-gc');
  let sdk = new CoreSdk();
  const stock = sdk.stock;
  let registry;
  const collected = new Promise((resolve) => {
    registry = new FinalizationRegistry(resolve);
    registry.register(sdk, 'sdk');
  });
  sdk = null;
  for (let i = 0; i < 20; i++) {
    global.gc();
    await new Promise((r) => setImmediate(r));
  }
  assert.equal(await Promise.race([collected, new Promise((r) => setTimeout(() => r('timeout'), 2000))]), 'sdk');
  // Still holds the login state: the refusal is not "should have sdk_handler".
  assert.throws(() => stock.getFilled({ account: '1' }), { code: 'GenericFailure', message: 'Not Login Error' });
});
