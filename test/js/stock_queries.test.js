'use strict';
// The Stock queries against the simulated broker: the frame's refusals in their
// order, the exact requests, the result shapes and the reading errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { header, loggedIn: sessionLoggedIn } = require('../support/session');
const { loadInFreshDir } = require('../support/addon');
const Q = require('../support/stock_scenarios');
const { throwsWith } = require('../support/throws');

const { sdk: m } = loadInFreshDir();
const { CoreSdk, Stock } = m;

let broker;
test.before(async () => { broker = await Broker.start(); });
test.after(async () => { await broker.stop(); });

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };

// A logged-in CoreSdk whose broker answers every Stock query; recorded requests
// start after the login.
async function loggedIn(routes = {}) {
  const { sdk, sent } = await sessionLoggedIn(broker, CoreSdk, { ...Q.stockRoutes(), ...routes });
  return { stock: sdk.stock, sent };
}

// Each method with valid arguments after the account.
const METHODS = {
  getOrderResults: [3, '2330'],
  orderHistory: ['20240501', '20240502', '2330'],
  getFilled: ['2330'],
  filledHistory: ['20240501', '20240502'],
  getFilledDetail: [],
  filledDetailHistory: ['20240501', '20240502', null],
  queryAttentionStock: [undefined],
  queryDispositionStock: ['2330'],
  shortDaytradeQuota: ['2330'],
  marginQuota: ['2330', '0'],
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
      throwsWith(() => stock[name]({ branchName: 'x' }, 5, 6, 7), 'InvalidArg', 'Missing field `account`');
      throwsWith(() => stock[name]({ account: 7 }, ...args), 'StringExpected', / on Account\.account$/);
      // An exception raised while reading an argument is the one that propagates.
      assert.throws(() => stock[name]({ get account() { throw new RangeError('from the getter'); } }, ...args),
        { name: 'RangeError', message: 'from the getter' });
    }
    throwsWith(() => orphan[name](signed, ...args), 'GenericFailure', 'should have sdk_handler');
    throwsWith(() => sdk.stock[name](signed, ...args), 'GenericFailure', 'Not Login Error');
  }
  // Argument errors win over the missing handler and the login; the first bad
  // argument is the one reported.
  const argumentErrors = [
    ['getOrderResults', [5], 'InvalidArg', 'value `5` does not match any variant of enum `QueryType`'],
    ['getOrderResults', [-1, 7], 'InvalidArg', 'value `-1` does not match any variant of enum `QueryType`'],
    ['getOrderResults', ['3'], 'NumberExpected', /^Failed to convert napi value into enum `QueryType`\. NumberExpected, /],
    ['getOrderResults', [3, 2330], 'StringExpected', /number 2330$/],
    ['orderHistory', [], 'StringExpected', /undefined$/],
    ['orderHistory', [1, 2], 'StringExpected', /number 1$/],
    ['filledHistory', ['20240501', null], 'StringExpected', /null$/],
    ['filledDetailHistory', ['a', 'b', 5], 'StringExpected', /number 5$/],
    ['getFilled', [false], 'StringExpected', /false$/],
    ['getFilledDetail', [{}], 'StringExpected', /.+/],
    ['queryAttentionStock', [1], 'StringExpected', /number 1$/],
    ['queryDispositionStock', [], 'StringExpected', /undefined$/],
    ['queryDispositionStock', [null], 'StringExpected', /null$/],
    ['shortDaytradeQuota', [2330], 'StringExpected', /number 2330$/],
    ['marginQuota', ['2330'], 'StringExpected', /undefined$/],
    ['marginQuota', ['2330', 0], 'StringExpected', /number 0$/],
  ];
  for (const stock of [orphan, sdk.stock]) {
    for (const [name, args, code, message] of argumentErrors) throwsWith(() => stock[name](signed, ...args), code, message);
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
  const O = '/api/Sdk/Order';
  const K = '/api/Sdk/Stock';
  const cases = [
    ['getOrderResults', [], `${O}/IntradayOrders?marketType=0&market=0&queryType=0`],
    ['getOrderResults', [null, undefined], `${O}/IntradayOrders?marketType=0&market=0&queryType=0`],
    ['getOrderResults', [3, '2330'], `${O}/IntradayOrders?marketType=0&market=0&queryType=3&symbol=2330`],
    ['getOrderResults', [2.7], `${O}/IntradayOrders?marketType=0&market=0&queryType=2`],
    ['getOrderResults', [4, ''], `${O}/IntradayOrders?marketType=0&market=0&queryType=4&symbol=`],
    ['getOrderResults', [m.QueryType.Failed, '2330', 'extra', 9], `${O}/IntradayOrders?marketType=0&market=0&queryType=4&symbol=2330`],
    ['orderHistory', ['20240501', '20240502'], `${O}/OrderHistory?market=0&from=20240501&to=20240502`],
    ['orderHistory', ['', '', '2330'], `${O}/OrderHistory?market=0&from=&to=&symbol=2330`],
    ['getFilled', [], `${O}/IntradayFilleds`],
    ['getFilled', [null], `${O}/IntradayFilleds`],
    ['getFilled', [''], `${O}/IntradayFilleds?symbol=`],
    ['getFilled', ['2330', 'extra'], `${O}/IntradayFilleds?symbol=2330`],
    ['filledHistory', ['2024/05/01', '2024-05-02T10:00', null], `${O}/FilledHistory?market=0&from=2024/05/01&to=2024-05-02T10:00`],
    ['filledHistory', ['a', 'b', '2330'], `${O}/FilledHistory?market=0&from=a&to=b&symbol=2330`],
    ['getFilledDetail', [], `${O}/IntradayFilledSummary`],
    ['getFilledDetail', ['2330'], `${O}/IntradayFilledSummary?symbol=2330`],
    ['filledDetailHistory', ['a', 'b'], `${O}/FilledHistorySummary?market=0&from=a&to=b`],
    ['filledDetailHistory', ['a', 'b', ''], `${O}/FilledHistorySummary?market=0&from=a&to=b&symbol=`],
    ['queryAttentionStock', [], `${K}/Alert`],
    ['queryAttentionStock', [null], `${K}/Alert`],
    ['queryAttentionStock', [''], `${K}/Alert?symbol=`],
    ['queryAttentionStock', ['2330'], `${K}/Alert?symbol=2330`],
    ['queryDispositionStock', ['2330'], `${K}/Status?symbol=2330`],
    ['queryDispositionStock', [''], `${K}/Status?symbol=`],
    ['shortDaytradeQuota', ['2330', 'extra'], `${K}/ShortResource?symbol=2330`],
    ['marginQuota', ['2330', '0'], `${K}/MarginShortQuota?symbol=2330&queryType=0`],
    // A value cannot add a pair, end the query or break the target.
    ['getOrderResults', [1, '2330&x=1'], `${O}/IntradayOrders?marketType=0&market=0&queryType=1&symbol=2330%26x%3D1`],
    ['marginQuota', ['2330&queryType=9', '0#'], `${K}/MarginShortQuota?symbol=2330%26queryType%3D9&queryType=0%23`],
    ['orderHistory', ['a b', 'c?d', '台積'], `${O}/OrderHistory?market=0&from=a%20b&to=c%3Fd&symbol=%E5%8F%B0%E7%A9%8D`],
  ];
  for (const [name, args] of cases) stock[name](signed, ...args);
  const reqs = await sent();
  assert.deepEqual(reqs.map((r) => `${r.method} ${r.target}`), cases.map(([, , target]) => `GET ${target}`));
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), ['9801234']);
    assert.deepEqual(header(r, 'Authorization'), ['Bearer auth-token']);
    assert.equal(r.body, '');
  }
});

// [method, answer body, result]; the bodies of one route are answered in turn.
const SHAPES = [
  ['getOrderResults', { intradayOrders: [Q.orderJson, { marketType: 5, priceType: 4, orderPrice: 1, orgQty: 2,
    filledQty: 0, celQty: 2, canCancel: false, symbol: null, buySell: null }] },
  [Q.orderJs, { marketType: 'IntradayOdd', priceType: 'Market', orderPrice: 1, orgQty: 2, filledQty: 0, celQty: 2, canCancel: false }]],
  ['getOrderResults', {}, []],
  ['getOrderResults', { intradayOrders: null }, []],
  ['getOrderResults', { other: [1, { a: 2 }], intradayOrders: [] }, []],
  ['getOrderResults', [[Q.orderJson]], [Q.orderJs]],
  ['orderHistory', { historyOrders: [Q.orderJson] }, [Q.orderJs]],
  ['orderHistory', { intradayOrders: [Q.orderJson] }, []],
  ['getFilled', { filledRecords: [Q.fillJson, Q.fillJson] }, [Q.fillJs, Q.fillJs]],
  ['getFilled', { filledRecords: null }, []],
  ['filledHistory', { filledRecords: [Q.fillJson] }, [Q.fillJs]],
  ['filledHistory', { filledSummary: [Q.fillDetailJson] }, []],
  ['getFilledDetail', { filledSummary: [Q.fillDetailJson] }, [Q.fillDetailJs]],
  ['filledDetailHistory', { filledSummary: [Q.fillDetailJson] }, [Q.fillDetailJs]],
  ['filledDetailHistory', {}, []],
  ['queryAttentionStock', { alertStocks: [Q.alertJson, { ...Q.alertJson, marketType: null, symbol: undefined,
    lowerLimitPrice: 12345, closingPrice: 12350, upperLimitPrice: -12350, alertHandlingMode: 0 }] },
  [Q.alertJs, (({ marketType, symbol, ...rest }) => ({ ...rest, lowerLimitPrice: 1.23, closingPrice: 1.24,
    upperLimitPrice: -1.24, alertHandlingMode: 0 }))(Q.alertJs)]],
  ['queryAttentionStock', [[]], []],
  ['queryAttentionStock', { alertStocks: null }, []],
  ['queryDispositionStock', { stockStatuses: [Q.statusJson, {}] }, [Q.statusJson, {}]],
  ['queryDispositionStock', {}, []],
  ['shortDaytradeQuota', { shortResource: Q.shortResourceJson }, Q.shortResourceJson],
  ['shortDaytradeQuota', { shortResource: { quota: '10', used: null } }, { quota: '10' }],
  ['shortDaytradeQuota', { shortResource: ['1', null, '3'] }, { quota: '1', used: '3' }],
  ['shortDaytradeQuota', {}, {}],
  ['marginQuota', { marginShortQuota: Q.marginQuotaJson, x: 1 }, Q.marginQuotaJson],
  ['marginQuota', { marginShortQuota: null }, {}],
  ['marginQuota', {}, {}],
];

function routesFor(cases) {
  const routes = {};
  for (const [name, answer] of cases) {
    const key = ROUTE[name];
    (routes[key] ??= []).push(answer);
  }
  return routes;
}

const ROUTE = {
  getOrderResults: Q.ORDER_RESULTS, orderHistory: Q.ORDER_HISTORY, getFilled: Q.FILLED,
  filledHistory: Q.FILLED_HISTORY, getFilledDetail: Q.FILLED_DETAIL, filledDetailHistory: Q.FILLED_DETAIL_HISTORY,
  queryAttentionStock: Q.ATTENTION, queryDispositionStock: Q.DISPOSITION, shortDaytradeQuota: Q.SHORT_RESOURCE,
  marginQuota: Q.MARGIN_QUOTA,
};

// Same keys in the same order, recursively.
function sameShape(got, expected, label) {
  assert.deepEqual(got, expected, label);
  if (Array.isArray(expected)) expected.forEach((e, i) => sameShape(got[i], e, `${label}[${i}]`));
  else if (expected && typeof expected === 'object') assert.deepEqual(Object.keys(got), Object.keys(expected), label);
}

test('results: names for codes, absent fields left off, key order kept, absent wrapper values empty', async () => {
  const { stock } = await loggedIn(routesFor(SHAPES.map(([name, body]) => [name, { body }])));
  for (const [name, body, expected] of SHAPES) {
    sameShape(stock[name](signed, ...METHODS[name]), expected, `${name} ${JSON.stringify(body)}`);
  }
});

test('answers that do not read fail the whole call with the reader text and position', async () => {
  const alert = (change) => ({ alertStocks: [Q.alertJson, { ...Q.alertJson, ...change }] });
  const cases = [
    ['getOrderResults', { status: 204 }, 'Failed to read JSON: EOF while parsing a value at line 1 column 0'],
    ['getOrderResults', { body: '{"intradayOrders":[],"intradayOrders":[]}' },
      'Failed to read JSON: duplicate field `intradayOrders` at line 1 column 38'],
    ['getOrderResults', { body: '{"intradayOrders":[]} x' }, 'Failed to read JSON: trailing characters at line 1 column 23'],
    ['getOrderResults', { body: '[]' },
      'Failed to read JSON: invalid length 0, expected struct IntradayOrderRecordWrapper with 1 element at line 1 column 2'],
    ['getOrderResults', { body: { intradayOrders: [Q.orderJson, { ...Q.orderJson, canCancel: undefined }] } },
      /^Failed to read JSON: missing field `canCancel` at line 1 column \d+$/],
    ['getOrderResults', { status: 500, body: { b: 1, a: 'x y' } }, 'Response error: {"a":"x y","b":1}'],
    ['orderHistory', { body: '{"historyOrders":{}}' },
      'Failed to read JSON: invalid type: map, expected a sequence at line 1 column 18'],
    ['getFilled', { body: 'null' }, 'Failed to read JSON: invalid type: null, expected struct FilledRecordWrapper at line 1 column 4'],
    ['filledDetailHistory', { body: { filledSummary: [{ ...Q.fillDetailJson, filledQty: undefined }] } },
      /^Failed to read JSON: missing field `filledQty` at line 1 column \d+$/],
    ['queryAttentionStock', { body: [] },
      'Failed to read JSON: invalid length 0, expected struct AlertStockOutputWrapper with 1 element at line 1 column 2'],
    ['queryAttentionStock', { body: alert({ closingPrice: '7' }) },
      /^Failed to read JSON: invalid type: string "7", expected f64 at line 1 column \d+$/],
    ['queryAttentionStock', { body: alert({ alertHandlingMode: 1.5 }) },
      /^Failed to read JSON: invalid type: floating point `1.5`, expected i32 at line 1 column \d+$/],
    ['queryAttentionStock', { body: alert({ alertHandlingMode: undefined }) },
      /^Failed to read JSON: missing field `alertHandlingMode` at line 1 column \d+$/],
    ['queryDispositionStock', { body: { stockStatuses: [{ symbol: 5 }] } },
      'Failed to read JSON: invalid type: integer `5`, expected a string at line 1 column 30'],
    ['shortDaytradeQuota', { body: '{"shortResource":{"quota":5}}' },
      'Failed to read JSON: invalid type: integer `5`, expected a string at line 1 column 28'],
    ['marginQuota', { body: '{"marginShortQuota":null,"marginShortQuota":{}}' },
      'Failed to read JSON: duplicate field `marginShortQuota` at line 1 column 44'],
  ];
  const { stock } = await loggedIn(routesFor(cases));
  for (const [name, , message] of cases) throwsWith(() => stock[name](signed, ...METHODS[name]), 'GenericFailure', message);
});
