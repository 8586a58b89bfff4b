'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addonPath } = require('../support/addon');

const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const missingAccount = { code: 'InvalidArg', message: 'Missing field `account`' };
const stringExpected = (received, field) => ({
  code: 'StringExpected',
  message: `Expected a string, received ${received} on Account.${field}`,
});

test('account_from_js: values, absence and the read order deciding the error', () => {
  const cases = [
    ['only account', { account: 'A1' }, { account: 'A1' }],
    ['empty account', { account: '' }, { account: '' }],
    ['every field', { name: 'n', sMark: 's', accountType: 't', account: 'a', branchName: 'b' },
      { branchName: 'b', account: 'a', accountType: 't', sMark: 's', name: 'n' }],
    ['undefined optionals are absent', { branchName: undefined, account: '1', name: undefined }, { account: '1' }],
    ['type is not read', { account: '1', type: 'S' }, { account: '1' }],
    ['unicode passes unchanged', { account: ' 帳號 ', name: '' }, { account: ' 帳號 ', name: '' }],
    ['inherited properties count', Object.create({ account: 'P' }), { account: 'P' }],
    ['getters count', { get account() { return 'G'; } }, { account: 'G' }],
    ['empty object', {}, missingAccount],
    ['account undefined', { account: undefined }, missingAccount],
    ['account null', { account: null }, stringExpected('null', 'account')],
    ['account a number', { account: 123 }, stringExpected('number 123', 'account')],
    ['account a boolean', { account: true }, stringExpected('boolean true', 'account')],
    ['branchName null', { account: '1', branchName: null }, stringExpected('null', 'branchName')],
    ['branchName read before account', { branchName: 5 }, stringExpected('number 5', 'branchName')],
    ['sMark read after account', { sMark: 5 }, missingAccount],
    ['name null', { account: '1', name: null }, stringExpected('null', 'name')],
    ['accountType an object', { account: '1', accountType: {} }, stringExpected('object', 'accountType')],
    ['a string in place of the object', 'abc', missingAccount],
    ['a number in place of the object', 42, missingAccount],
    ['an array', ['1'], missingAccount],
    ['undefined', undefined, { code: 'ObjectExpected', message: 'Failed to get property with field `branchName` on Account.branchName' }],
    ['null', null, { code: 'ObjectExpected', message: 'Failed to get property with field `branchName` on Account.branchName' }],
  ];
  for (const [name, input, expected] of cases) {
    if ('code' in expected) {
      assert.throws(() => probe.accountFromJs(input), (e) => {
        assert.ok(e instanceof Error, name);
        assert.equal(e.code, expected.code, name);
        assert.equal(e.message, expected.message, name);
        return true;
      }, name);
    } else {
      const out = probe.accountFromJs(input);
      assert.deepEqual(Object.keys(out), Object.keys(expected), name);
      assert.deepEqual(out, expected, name);
    }
  }
});

test('account_from_js reads each property once, in order, and stops at the first failure', () => {
  const record = (values) => {
    const seen = [];
    const o = {};
    for (const k of ['type', 'branchName', 'account', 'accountType', 'sMark', 'name', 'other']) {
      Object.defineProperty(o, k, { enumerable: true, get() { seen.push(k); return values[k]; } });
    }
    return { o, seen };
  };
  let { o, seen } = record({ account: '1' });
  probe.accountFromJs(o);
  assert.deepEqual(seen, ['branchName', 'account', 'accountType', 'sMark', 'name']);
  ({ o, seen } = record({ account: '1', accountType: 7 }));
  assert.throws(() => probe.accountFromJs(o), { code: 'StringExpected' });
  assert.deepEqual(seen, ['branchName', 'account', 'accountType']);
  ({ o, seen } = record({}));
  assert.throws(() => probe.accountFromJs(o), missingAccount);
  assert.deepEqual(seen, ['branchName', 'account']);
});

test('an exception thrown by a getter reaches the caller unchanged', () => {
  const thrown = new RangeError('from the getter');
  assert.throws(() => probe.accountFromJs({ account: '1', get sMark() { throw thrown; } }), (e) => e === thrown);
  assert.throws(() => probe.accountFromJs(new Proxy({}, { get() { throw 42; } })), (e) => e === 42);
  // The next call is not disturbed by the earlier exception.
  assert.deepEqual(probe.accountFromJs({ account: '2' }), { account: '2' });
});

test('read_account_list and accounts_to_js', () => {
  const ok = [
    ['[]', []],
    ['[["B","1",null,null,"N"]]', [{ branchName: 'B', account: '1', name: 'N' }]],
    ['[{"account":"1","type":"S","accountType":"X"}]', [{ account: '1', accountType: 'S' }]],
    ['[{"name":"n","sMark":"s","type":"t","account":"a","branchName":"b"}]',
      [{ branchName: 'b', account: 'a', accountType: 't', sMark: 's', name: 'n' }]],
    ['[{"account":"1"},{"account":"2"},{"account":"3"}]', [{ account: '1' }, { account: '2' }, { account: '3' }]],
  ];
  for (const [json, expected] of ok) {
    const out = probe.accountsFromJson(json);
    assert.ok(Array.isArray(out), json);
    assert.equal(out.length, expected.length, json);
    out.forEach((o, i) => {
      assert.deepEqual(Object.keys(o), Object.keys(expected[i]), json);
      assert.deepEqual(o, expected[i], json);
      // What login returns converts back to the same record.
      assert.deepEqual(probe.accountFromJs(o), o, json);
    });
  }
  const bad = [
    ['[["B","1"]]', 'invalid length 2, expected struct Account with 5 elements'],
    ['[{"account":null}]', 'invalid type: null, expected a string'],
    ['[{"branchName":"x"}]', 'missing field `account`'],
    ['[{"account":"1","account":"2"}]', 'duplicate field `account`'],
    ['null', 'invalid type: null, expected a sequence'],
  ];
  for (const [json, message] of bad) {
    assert.throws(() => probe.accountsFromJson(json), (e) => {
      assert.equal(e.code, 'GenericFailure', json);
      assert.match(e.message, new RegExp(`^Failed to read JSON: ${message.replace(/[`[\]{}()]/g, '\\$&')} at line \\d+ column \\d+$`), json);
      return true;
    }, json);
  }
});

test('property readers: absence, null, kinds and enum names', () => {
  const absent = [[{}, 'missing'], [{ k: undefined }, 'undefined']];
  for (const kind of ['string', 'f64', 'i32', 'bool', 'BSAction', 'TimeInForce', 'OrderType', 'MarketType', 'PriceType']) {
    for (const [o, why] of absent) assert.deepEqual(probe.readProperty(kind, o, 'k'), [], `${kind} ${why}`);
  }
  assert.deepEqual(probe.readProperty('quantity', {}, 'ignored'), []);
  const cases = [
    ['string', 'abc', ['abc']],
    ['string', '', ['']],
    ['string', null, { code: 'StringExpected', message: 'Expected a string, received null' }],
    ['string', 5, { code: 'StringExpected', message: 'Expected a string, received number 5' }],
    ['f64', -0.5, [-0.5]],
    ['f64', null, { code: 'NumberExpected', message: 'Expected a number, received null' }],
    ['f64', '3', { code: 'NumberExpected', message: 'Expected a number, received string "3"' }],
    ['i32', 3.9, [3]],
    ['i32', -3.9, [-3]],
    ['i32', null, { code: 'NumberExpected', message: 'Expected a number, received null' }],
    ['quantity', 12.7, [12]],
    ['quantity', 1e12, [1e12]],
    ['quantity', '100', { code: 'NumberExpected', message: 'Expected a number, received string "100"' }],
    ['quantity', null, { code: 'NumberExpected', message: 'Expected a number, received null' }],
    ['bool', false, [false]],
    ['bool', null, { code: 'BooleanExpected', message: 'Expected a boolean, received null' }],
    ['bool', 'true', { code: 'BooleanExpected', message: 'Expected a boolean, received string "true"' }],
    ['PriceType', 'Market', ['Market']],
    ['PriceType', 'market', { code: 'InvalidArg', message: 'value `market` does not match any variant of enum `PriceType`' }],
    ['PriceType', 0, { code: 'StringExpected', message: 'Failed to convert napi value into enum `PriceType`. StringExpected, Expected a string, received number 0' }],
    ['BSAction', null, { code: 'StringExpected', message: 'Failed to convert napi value into enum `BSAction`. StringExpected, Expected a string, received null' }],
    ['BSAction', 'buy', { code: 'InvalidArg', message: 'value `buy` does not match any variant of enum `BSAction`' }],
    ['TimeInForce', 'IOC', ['IOC']],
    ['TimeInForce', null, { code: 'StringExpected', message: 'Failed to convert napi value into enum `TimeInForce`. StringExpected, Expected a string, received null' }],
    ['OrderType', 'Unsupport', ['Unsupport']],
    ['OrderType', 'Unsupported', { code: 'InvalidArg', message: 'value `Unsupported` does not match any variant of enum `OrderType`' }],
    ['MarketType', 'IntradayOdd', ['IntradayOdd']],
    ['MarketType', '', { code: 'InvalidArg', message: 'value `` does not match any variant of enum `MarketType`' }],
    ['MarketType', null, { code: 'StringExpected', message: 'Failed to convert napi value into enum `MarketType`. StringExpected, Expected a string, received null' }],
  ];
  for (const [kind, value, expected] of cases) {
    const key = kind === 'quantity' ? 'quantity' : 'k';
    const name = `${kind} ${JSON.stringify(value)}`;
    if (Array.isArray(expected)) {
      assert.deepEqual(probe.readProperty(kind, { [key]: value }, key), expected, name);
    } else {
      assert.throws(() => probe.readProperty(kind, { [key]: value }, key), (e) => {
        assert.equal(e.code, expected.code, name);
        assert.equal(e.message, expected.message, name);
        return true;
      }, name);
    }
  }
});

test('QueryType from a number', () => {
  const names = ['All', 'Reservation', 'RegularSession', 'Cancelable', 'Failed'];
  names.forEach((n, i) => assert.equal(probe.queryTypeFromJs(i), n));
  for (const n of [5, -1]) {
    assert.throws(() => probe.queryTypeFromJs(n), { code: 'InvalidArg', message: `value \`${n}\` does not match any variant of enum \`QueryType\`` });
  }
  assert.throws(() => probe.queryTypeFromJs('1'), {
    code: 'NumberExpected',
    message: 'Failed to convert napi value into enum `QueryType`. NumberExpected, Expected a number, received string "1"',
  });
});

test('property writers', () => {
  const absentText = probe.setProperty('optionalString', 'k', undefined);
  assert.deepEqual(Object.getOwnPropertyDescriptor(absentText, 'k'), { value: null, writable: true, enumerable: true, configurable: true });
  assert.deepEqual(probe.setProperty('optionalString', 'k', ''), { k: '' });
  const range = probe.setProperty('timeRange', 'session', ['09:00', '13:30']);
  assert.deepEqual(Object.keys(range.session), ['openTime', 'closeTime']);
  assert.deepEqual(range.session, { openTime: '09:00', closeTime: '13:30' });
  assert.deepEqual(probe.setProperty('MarketType', 'marketType', 'Emg'), { marketType: 'Emg' });
});

test('generic record writer: declaration order, absent fields left off, nesting, lists, enum names', () => {
  const out = probe.sampleFromJson(JSON.stringify({
    durations: ['R', 'I'], legs: [['x', null], { side: { S: null }, id: 'y' }],
    leg: { id: 'a', side: 'B' }, marketType: '5', priceType: 4, flag: false, price: 1.5, count: 3,
  }));
  assert.deepEqual(Object.keys(out), ['count', 'price', 'flag', 'priceType', 'marketType', 'leg', 'legs', 'durations']);
  assert.deepEqual(out, {
    count: 3, price: 1.5, flag: false, priceType: 'Market', marketType: 'IntradayOdd',
    leg: { id: 'a', side: 'Buy' }, legs: [{ id: 'x' }, { id: 'y', side: 'Sell' }], durations: ['ROD', 'IOC'],
  });
  assert.equal('side' in out.legs[0], false);
  const bare = probe.sampleFromJson('{"count":-1,"priceType":"1","text":null,"legs":[]}');
  assert.deepEqual(bare, { count: -1, priceType: 'Reference', legs: [] });
  assert.equal(Object.prototype.hasOwnProperty.call(bare, 'text'), false);
});

test('generic record reader: suffixes, nested records and required fields', () => {
  const full = { text: 't', count: 3, price: 2.25, flag: true, priceType: 'LimitUp', marketType: 'Odd', leg: { id: 'a', side: 'Sell' } };
  assert.deepEqual(probe.sampleRoundTrip(full), full);
  const cases = [
    [{ priceType: 'Limit' }, 'InvalidArg', 'Missing field `count`'],
    [{ text: null, priceType: 'Limit' }, 'StringExpected', 'Expected a string, received null on Sample.text'],
    [{ count: 1 }, 'InvalidArg', 'Missing field `priceType`'],
    [{ count: 1, priceType: 'limit' }, 'InvalidArg', 'value `limit` does not match any variant of enum `PriceType` on Sample.priceType'],
    [{ count: 1, priceType: 'Limit', leg: {} }, 'InvalidArg', 'Missing field `id` on Sample.leg'],
    [{ count: 1, priceType: 'Limit', leg: { id: 'a', side: 'B' } }, 'InvalidArg',
      'value `B` does not match any variant of enum `BSAction` on Leg.side on Sample.leg'],
    [{ count: 1, priceType: 'Limit', flag: 0 }, 'BooleanExpected', 'Expected a boolean, received number 0 on Sample.flag'],
  ];
  for (const [input, code, message] of cases) {
    assert.throws(() => probe.sampleRoundTrip(input), { code, message }, message);
  }
});
