'use strict';
// The Stock queries against the simulated broker: the frame's refusals in their
// order, the exact requests, the result shapes and the reading errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { loadInFreshDir } = require('../support/addon');
const { customer } = require('../support/certs');
const S = require('../support/scenarios');
const Q = require('../support/stock_scenarios');

const { sdk: m } = loadInFreshDir();
const { CoreSdk, Stock } = m;

let broker;
test.before(async () => { broker = await Broker.start(); });
test.after(async () => { await broker.stop(); });

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };
const header = (req, name) => req.headers.filter(([k]) => k.toLowerCase() === name.toLowerCase()).map(([, v]) => v);

// A logged-in CoreSdk whose broker answers every Stock query; recorded requests
// start after the login.
async function loggedIn(routes = {}) {
  await broker.script({ ...S.loginRoutes(), ...Q.stockRoutes(), ...routes });
  const sdk = new CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
  const skip = (await broker.requests()).length;
  return { stock: sdk.stock, sent: async () => (await broker.requests()).slice(skip) };
}

function throwsWith(fn, code, message) {
  assert.throws(fn, (e) => {
    assert.equal(e.code, code, e.message);
    if (message instanceof RegExp) assert.match(e.message, message);
    else assert.equal(e.message, message);
    return true;
  });
}

// Each method with valid arguments after the account.
const METHODS = {
  getOrderResults: [3, '2330'],
};

test('refusals come in frame order: receiver, arguments, handler, login, agreement; nothing is sent', async () => {
  await broker.script({ ...Q.stockRoutes() });
  const orphan = new Stock();
  const sdk = new CoreSdk(broker.url);
  for (const [name, args] of Object.entries(METHODS)) {
    throwsWith(() => Stock.prototype[name].call({}, signed, ...args), 'InvalidArg',
      'Failed to unwrap exclusive reference of `JsStock` type from napi value');
    throwsWith(() => sdk.stock[name].call(sdk, signed, ...args), 'InvalidArg',
      'Failed to unwrap exclusive reference of `JsStock` type from napi value');
    for (const stock of [orphan, sdk.stock]) {
      throwsWith(() => stock[name]({ branchName: 'x' }, ...args), 'InvalidArg', 'Missing field `account`');
      throwsWith(() => stock[name]({ account: 7 }, ...args), 'StringExpected', / on Account\.account$/);
    }
    throwsWith(() => orphan[name](signed, ...args), 'GenericFailure', 'should have sdk_handler');
    throwsWith(() => sdk.stock[name](signed, ...args), 'GenericFailure', 'Not Login Error');
  }
  // A bad queryType is an argument error: it wins over the missing handler and login.
  for (const stock of [orphan, sdk.stock]) {
    for (const n of [5, -1]) {
      throwsWith(() => stock.getOrderResults(signed, n), 'InvalidArg',
        `value \`${n}\` does not match any variant of enum \`QueryType\``);
    }
    throwsWith(() => stock.getOrderResults(signed, '3'), 'NumberExpected',
      /^Failed to convert napi value into enum `QueryType`\. NumberExpected, /);
    throwsWith(() => stock.getOrderResults(signed, 3, 2330), 'StringExpected', /.+/);
  }
  assert.deepEqual(await broker.requests(), [], 'nothing sent');

  const { stock, sent } = await loggedIn();
  for (const [name, args] of Object.entries(METHODS)) {
    throwsWith(() => stock[name](unsigned, ...args), 'GenericFailure', 'A00007: agreement not signed');
    throwsWith(() => stock[name]({ account: '98012345' }, ...args), 'GenericFailure', 'A00007: agreement not signed');
  }
  assert.deepEqual(await sent(), [], 'nothing sent past the guard');
});

test('each method sends its exact target with the Account header', async () => {
  const { stock, sent } = await loggedIn();
  const cases = [
    ['getOrderResults', [], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=0'],
    ['getOrderResults', [null, undefined], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=0'],
    ['getOrderResults', [3, '2330'], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=3&symbol=2330'],
    ['getOrderResults', [2.7], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=2'],
    ['getOrderResults', [4, ''], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=4&symbol='],
    ['getOrderResults', [m.QueryType.Failed, '2330', 'extra', 9], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=4&symbol=2330'],
    // A value cannot add a pair or end the query.
    ['getOrderResults', [1, '2330&x=1'], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=1&symbol=2330%26x%3D1'],
    ['getOrderResults', [1, '23 30#?'], '/api/Sdk/Order/IntradayOrders?marketType=0&market=0&queryType=1&symbol=23%2030%23%3F'],
  ];
  for (const [name, args] of cases) stock[name](signed, ...args);
  const reqs = await sent();
  assert.deepEqual(reqs.map((r) => `${r.method} ${r.target}`), cases.map(([, , target]) => `GET ${target}`));
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), ['9801234']);
    assert.deepEqual(header(r, 'Authorization'), ['Bearer auth-token']);
  }
});

test('order lists: codes become names, absent fields stay off, an absent list is empty', async () => {
  const sparse = { marketType: 5, priceType: 4, orderPrice: 1, orgQty: 2, filledQty: 0, celQty: 2, canCancel: false,
    symbol: null, buySell: null };
  const answers = [
    [{ intradayOrders: [Q.orderJson, sparse] }, [Q.orderJs,
      { marketType: 'IntradayOdd', priceType: 'Market', orderPrice: 1, orgQty: 2, filledQty: 0, celQty: 2, canCancel: false }]],
    [{}, []],
    [{ intradayOrders: null }, []],
    [{ other: [1, { a: 2 }], intradayOrders: [] }, []],
    [[[Q.orderJson]], [Q.orderJs]],
  ];
  const { stock } = await loggedIn({ [Q.ORDER_RESULTS]: answers.map(([body]) => ({ body })) });
  for (const [body, expected] of answers) {
    const got = stock.getOrderResults(signed);
    assert.deepEqual(got, expected, JSON.stringify(body));
    for (let i = 0; i < got.length; i++) assert.deepEqual(Object.keys(got[i]), Object.keys(expected[i]));
  }
});

test('answers that do not read fail the whole call with the reader text and position', async () => {
  const cases = [
    [{ status: 204 }, 'Failed to read JSON: EOF while parsing a value at line 1 column 0'],
    [{ body: '{"intradayOrders":[],"intradayOrders":[]}' },
      'Failed to read JSON: duplicate field `intradayOrders` at line 1 column 38'],
    [{ body: '{"intradayOrders":[]} x' }, 'Failed to read JSON: trailing characters at line 1 column 23'],
    [{ body: '[]' }, 'Failed to read JSON: invalid length 0, expected struct IntradayOrderRecordWrapper with 1 element at line 1 column 2'],
    [{ body: { intradayOrders: [Q.orderJson, { ...Q.orderJson, canCancel: undefined }] } },
      /^Failed to read JSON: missing field `canCancel` at line 1 column \d+$/],
    [{ status: 500, body: { b: 1, a: 'x y' } }, 'Response error: {"a":"x y","b":1}'],
  ];
  const { stock } = await loggedIn({ [Q.ORDER_RESULTS]: cases.map(([answer]) => answer) });
  for (const [, message] of cases) throwsWith(() => stock.getOrderResults(signed), 'GenericFailure', message);
});
