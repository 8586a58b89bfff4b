'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addonPath, loadInFreshDir } = require('../support/addon');

const { sdk: m } = loadInFreshDir();
const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const EXPECTED = {
  BSAction: { Buy: 'Buy', Sell: 'Sell' },
  TimeInForce: { ROD: 'ROD', FOK: 'FOK', IOC: 'IOC' },
  OrderType: { Stock: 'Stock', Margin: 'Margin', Short: 'Short', DayTradeShort: 'DayTradeShort', Unsupport: 'Unsupport' },
  PriceType: { Limit: 'Limit', Market: 'Market', LimitUp: 'LimitUp', LimitDown: 'LimitDown', Reference: 'Reference' },
  MarketType: { Common: 'Common', Fixing: 'Fixing', Odd: 'Odd', IntradayOdd: 'IntradayOdd', Emg: 'Emg' },
  QueryType: { All: 0, Reservation: 1, RegularSession: 2, Cancelable: 3, Failed: 4 },
};

test('the six enum objects are the first exports, in order', () => {
  assert.deepEqual(Object.keys(m).slice(0, 6), Object.keys(EXPECTED));
});

test('each enum object holds its variants in declaration order as plain data properties', () => {
  for (const [name, values] of Object.entries(EXPECTED)) {
    const e = m[name];
    assert.equal(Object.getPrototypeOf(e), Object.prototype, name);
    assert.deepEqual(Object.keys(e), Object.keys(values), name);
    assert.deepEqual(Object.getOwnPropertyNames(e), Object.keys(values), `${name} has no reverse mapping`);
    for (const [k, v] of Object.entries(values)) {
      assert.deepEqual(Object.getOwnPropertyDescriptor(e, k), { value: v, writable: true, enumerable: true, configurable: true }, `${name}.${k}`);
    }
    assert.equal(Object.isFrozen(e) || Object.isSealed(e), false, name);
  }
});

test('enum object values are what the readers accept', () => {
  assert.deepEqual(probe.readProperty('PriceType', { p: m.PriceType.LimitDown }, 'p'), ['LimitDown']);
  assert.deepEqual(probe.readProperty('PriceType', { p: 'LimitDown' }, 'p'), ['LimitDown']);
  assert.equal(probe.queryTypeFromJs(m.QueryType.Cancelable), 'Cancelable');
  for (const [name, values] of Object.entries(EXPECTED)) {
    if (name === 'QueryType') continue;
    for (const v of Object.values(values)) assert.deepEqual(probe.readProperty(name, { v }, 'v'), [v], `${name}.${v}`);
  }
});

test('changing an enum object from JavaScript does not reach the system', () => {
  const e = m.BSAction;
  e.Buy = 'changed';
  try {
    assert.equal(m.BSAction.Buy, 'changed');
    assert.deepEqual(probe.readProperty('BSAction', { s: 'Buy' }, 's'), ['Buy']);
    assert.throws(() => probe.readProperty('BSAction', { s: 'changed' }, 's'),
      { code: 'InvalidArg', message: 'value `changed` does not match any variant of enum `BSAction`' });
  } finally {
    e.Buy = 'Buy';
  }
});
