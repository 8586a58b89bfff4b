'use strict';
// The Accounting queries of this version against the simulated broker: their
// requests, result shapes, refusals and reading errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { header } = require('../support/session');
const { loadInFreshDir } = require('../support/addon');
const { throwsWith } = require('../support/throws');
const { customer } = require('../support/certs');
const S = require('../support/scenarios');
const A = require('../support/accounting');

const { sdk: m } = loadInFreshDir();
const { CoreSdk, Accounting } = m;

const QUICK_INQUIRY_KEYS = [
  'unrealizedProfitLossCash', 'unrealizedProfitLossMargin', 'unrealizedProfitLossShortSelling',
  'unrealizedProfitLossTotal', 'realizedProfitLossCash', 'realizedProfitLossMargin',
  'realizedProfitLossShortSelling', 'realizedProfitLossTotal', 'dayTradingProfitLossCredit',
  'dayTradingProfitLossCash', 'netAmount', 'accountMaintenanceRate', 'totalProfitLossCash', 'totalProfitLossMargin',
  'totalProfitLossShortSelling', 'totalProfitLoss',
];
const POSITION_RESPONSE_KEYS = [
  'no', 'prevDayQuantity', 'currentQuantity', 'todayQuantity', 'todayBuyQuantity', 'todaySellQuantity', 'cost',
  'marketValue', 'unrealizedProfitLoss', 'unrealizedProfitLossRate', 'securitiesTransactionIncomeTax',
  'healthInsuranceFee', 'fee', 'tax', 'openMarginAmount', 'openGuaranteeAmount', 'openShortCollateral',
  'shortSellingFee', 'ownFundsAmount', 'otherCost', 'interest', 'unrealizedNetAmount', 'totalProfitLoss',
  'realizedProfitLoss', 'dividendAmount', 'accountSummary', 'positionSummaries',
];
const POSITION_SUMMARY_KEYS = [
  'branchId', 'custId', 'no', 'symbol', 'name', 'symbolName', 'stockEvaluation', 'orderType', 'orderTypeName',
  'buySell', 'prevDayQuantity', 'currentQuantity', 'totalQuantity', 'totalBuyQuantity', 'totalSellQuantity', 'cost',
  'costBeforeDividend', 'averagePrice', 'openMarginAmount', 'guaranteeAmount', 'openGuaranteeAmount',
  'shortCollateral', 'openShortCollateral', 'shortSellingFee', 'ownFundsAmount', 'guaranteeDefaultAmount',
  'currentPrice', 'marketValue', 'unrealizedProfit', 'unrealizedProfitLossRate', 'fee', 'tax', 'interest',
  'otherCost', 'unrealizedNetAmount', 'targetPrice', 'portfolioType', 'holdingPercent', 'securitiesIncomeTax',
  'healthInsuranceFee', 'referencePrice', 'totalProfit', 'realizedProfit', 'pledgeQuantity', 'amount',
  'averageFilledPrice', 'breakEvenPrice', 'dividendAmount', 'positionDetails',
];
const POSITION_DETAIL_KEYS = [
  'no', 'tDate', 'orderType', 'orderTypeName', 'buySell', 'delegateSequence', 'filledNo', 'filledQuantity',
  'prevDayQuantity', 'filledPrice', 'filledAmount', 'currentPrice', 'marketValue', 'marginAmount',
  'openMarginAmount', 'shortCollateral', 'openShortCollateral', 'guaranteeAmount', 'openGuaranteeAmount',
  'securitiesLendingFee', 'shortSellingFee', 'fee', 'tax', 'interest', 'cost', 'costBeforeDividend', 'changeType',
  'ownFundsAmount', 'portfolioType', 'custId', 'name', 'branchId', 'otherCost', 'isAdjusted', 'securitiesIncomeTax',
  'healthInsuranceFee', 'unrealizedProfitLoss', 'unrealizedProfitLossRate', 'referencePrice', 'ioFlag', 'ioName',
  'breakEvenPrice', 'dividendAmount', 'guaranteeDefaultAmount',
];
const REALTIME_QUANTITY_KEYS = [
  'symbol', 'marketType', 'commonStockQuantity', 'marginStockQuantity', 'shortSellingQuantity', 'oddLotQuantity',
  'currentPrice', 'marketValue', 'realTimeDepositoryQuantity', 'realTimeMarginQuantity',
  'realTimeShortSellingQuantity', 'realTimeOddLotQuantity', 'todayDepositoryBuyOrderQuantity',
  'todayMarginBuyOrderQuantity', 'todayShortSellingBuyOrderQuantity', 'todayOddLotBuyOrderQuantity',
  'todayDepositorySellOrderQuantity', 'todayMarginSellOrderQuantity', 'todayShortSellingSellOrderQuantity',
  'todayOddLotSellOrderQuantity', 'todayDepositoryBuyExecutedQuantity', 'todayMarginBuyExecutedQuantity',
  'todayShortSellingBuyExecutedQuantity', 'todayOddLotBuyExecutedQuantity', 'todayDepositorySellExecutedQuantity',
  'todayMarginSellExecutedQuantity', 'todayShortSellingSellExecutedQuantity', 'todayOddLotSellExecutedQuantity',
];

const SUMMARY_KEYS = Object.keys(A.accountSummary);

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };

let broker;
let sdk;
let accounting;
test.before(async () => {
  broker = await Broker.start({ ...S.loginRoutes() });
  sdk = new CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
  accounting = sdk.accounting;
});
test.after(async () => { await broker.stop(); });


// The same value with every object's keys in reverse order.
function reversed(v) {
  if (Array.isArray(v)) return v.map(reversed);
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).reverse().map(([k, x]) => [k, reversed(x)]));
  return v;
}


// Sends the answer `body` (a string as it is, anything else as JSON) to `route`
// and calls fn; returns what fn returned and the requests it made.
async function answered(route, body, fn, status = 200) {
  await broker.script({ [route]: { status, body } });
  const result = fn();
  return { result, requests: await broker.requests() };
}

const side = { B: 'Buy', S: 'Sell' };
const expectedPositions = (p) => ({
  ...p,
  positionSummaries: p.positionSummaries.map((s) => ({
    ...s,
    buySell: side[s.buySell],
    positionDetails: s.positionDetails.map((d) => ({ ...d, buySell: side[d.buySell] })),
  })),
});

test('each query: its request, the Account header or none, and the result shape in table order', async () => {
  const cases = [
    { call: () => accounting.accountTotalPnl(signed), route: A.QUICK_INQUIRY, body: A.quickInquiry,
      target: '/api/Sdk/Accounting/QuickInquiry', account: true, expected: A.quickInquiry, keys: QUICK_INQUIRY_KEYS },
    { call: () => accounting.inventories(signed), route: A.POSITIONS, body: A.positions(),
      target: '/api/Sdk/Accounting/Positions', account: true, expected: expectedPositions(A.positions()),
      keys: POSITION_RESPONSE_KEYS },
    { call: () => accounting.todayTradeSummary(signed), route: A.REALTIME_QUANTITIES,
      body: { realtimePositionQuantities: [A.realtimeQuantity, { symbol: '0050', marketType: '0' }] },
      target: '/api/Sdk/Stock/RealtimePositionQuantities', account: true,
      expected: [A.realtimeQuantity, { symbol: '0050', marketType: '0' }] },
    { call: () => accounting.todayTradeSummary(signed, 'ABC'), route: A.REALTIME_QUANTITIES,
      body: { realtimePositionQuantities: [] },
      target: '/api/Sdk/Stock/RealtimePositionQuantities?&symbol=ABC', account: true, expected: [] },
    { call: () => accounting.bankBalance(signed, 'ignored'), route: A.PASSBOOK_BALANCE, body: A.passbookBalances,
      target: '/api/Sdk/Accounting/PassbookBalance', account: false, expected: A.passbookBalances.balances },
    { call: () => accounting.zazevoBalance(signed), route: A.ZAZEVO_BALANCE, body: A.zazevoBalance,
      target: '/api/Sdk/Accounting/ZaZevoBalance', account: true, expected: A.zazevoBalance,
      keys: ['balance', 'availableBalance', 'currency', 'branchId', 'custId', 'bankAccount'] },
  ];
  for (const c of cases) {
    const { result, requests } = await answered(c.route, reversed(c.body), c.call);
    assert.equal(requests.length, 1, c.target);
    const [req] = requests;
    assert.equal(`${req.method} ${req.target}`, `GET ${c.target}`);
    assert.deepEqual(req.headers.map(([k]) => k.toLowerCase()).filter((k) => ['authorization', 'account', 'syscode'].includes(k)),
      c.account ? ['authorization', 'account', 'syscode'] : ['authorization', 'syscode'], c.target);
    if (c.account) assert.deepEqual(header(req, 'Account'), ['9801234']);
    assert.deepEqual(result, c.expected, c.target);
    if (c.keys) assert.deepEqual(Object.keys(result), c.keys, c.target);
  }
});

test('nested records and lists keep the table order whatever the JSON order', async () => {
  const { result } = await answered(A.POSITIONS, reversed(A.positions(2, 3)), () => accounting.inventories(signed));
  assert.deepEqual(Object.keys(result.accountSummary), SUMMARY_KEYS);
  assert.equal(result.positionSummaries.length, 2);
  for (const s of result.positionSummaries) {
    assert.deepEqual(Object.keys(s), POSITION_SUMMARY_KEYS);
    assert.equal(s.positionDetails.length, 3);
    for (const d of s.positionDetails) assert.deepEqual(Object.keys(d), POSITION_DETAIL_KEYS);
  }
  assert.deepEqual(result.positionSummaries[1].positionDetails.map((d) => [d.no, d.buySell]),
    [['1-0', 'Buy'], ['1-1', 'Sell'], ['1-2', 'Buy']]);

  const [row] = (await answered(A.REALTIME_QUANTITIES, { realtimePositionQuantities: [reversed(A.realtimeQuantity)] },
    () => accounting.todayTradeSummary(signed))).result;
  assert.deepEqual(Object.keys(row), REALTIME_QUANTITY_KEYS);

  const [entry] = (await answered(A.PASSBOOK_BALANCE, reversed(A.passbookBalances),
    () => accounting.bankBalance(signed))).result;
  assert.deepEqual(Object.keys(entry), ['availableBalance', 'reservedAmount', 'dedicatedAccountBalance',
    'withdrawalBankCode', 'withdrawalBank', 'withdrawalAccount', 'depositBankCode', 'depositAccount']);
});

test('absent values: no property, an empty object or an empty array', async () => {
  const cases = [
    [A.QUICK_INQUIRY, '{}', () => accounting.accountTotalPnl(signed), {}],
    [A.QUICK_INQUIRY, '{"netAmount":null,"accountMaintenanceRate":""}', () => accounting.accountTotalPnl(signed),
      { accountMaintenanceRate: '' }],
    [A.POSITIONS, '{}', () => accounting.inventories(signed), {}],
    [A.POSITIONS, '{"accountSummary":null,"positionSummaries":null,"cost":""}', () => accounting.inventories(signed),
      { cost: '' }],
    [A.POSITIONS, '{"accountSummary":{},"positionSummaries":[{"positionDetails":[]},{"positionDetails":null}]}',
      () => accounting.inventories(signed), { accountSummary: {}, positionSummaries: [{ positionDetails: [] }, {}] }],
    [A.REALTIME_QUANTITIES, '{}', () => accounting.todayTradeSummary(signed), []],
    [A.REALTIME_QUANTITIES, '{"realtimePositionQuantities":null}', () => accounting.todayTradeSummary(signed), []],
    [A.REALTIME_QUANTITIES, '[null]', () => accounting.todayTradeSummary(signed), []],
    [A.REALTIME_QUANTITIES, '{"realtimePositionQuantities":[{},{"symbol":"2330","marketType":null,"currentPrice":""}]}',
      () => accounting.todayTradeSummary(signed), [{}, { symbol: '2330', currentPrice: '' }]],
    [A.PASSBOOK_BALANCE, '{}', () => accounting.bankBalance(signed), []],
    [A.PASSBOOK_BALANCE, '{"balances":null}', () => accounting.bankBalance(signed), []],
    [A.PASSBOOK_BALANCE, '[null]', () => accounting.bankBalance(signed), []],
    [A.PASSBOOK_BALANCE, '[[[1,2.5,-3e2,null,null,null,null,"X"]]]', () => accounting.bankBalance(signed),
      [{ availableBalance: 1, reservedAmount: 2.5, dedicatedAccountBalance: -300, depositAccount: 'X' }]],
    [A.ZAZEVO_BALANCE, '{"balance":1,"availableBalance":1.0}', () => accounting.zazevoBalance(signed),
      { balance: 1, availableBalance: 1 }],
  ];
  for (const [route, body, call, expected] of cases) {
    const { result } = await answered(route, body, call);
    assert.deepEqual(result, expected, body);
    assert.equal(Object.getPrototypeOf(result), Array.isArray(expected) ? Array.prototype : Object.prototype);
  }
});

test('todayTradeSummary: the symbol goes after "?&", encoded so that it stays one value', async () => {
  const cases = [
    [[signed], '/api/Sdk/Stock/RealtimePositionQuantities'],
    [[signed, undefined], '/api/Sdk/Stock/RealtimePositionQuantities'],
    [[signed, null], '/api/Sdk/Stock/RealtimePositionQuantities'],
    [[signed, ''], '/api/Sdk/Stock/RealtimePositionQuantities?&symbol='],
    [[signed, '2330'], '/api/Sdk/Stock/RealtimePositionQuantities?&symbol=2330'],
    [[signed, '2330&x=1'], '/api/Sdk/Stock/RealtimePositionQuantities?&symbol=2330%26x%3D1'],
    [[signed, 'A B#'], '/api/Sdk/Stock/RealtimePositionQuantities?&symbol=A%20B%23'],
  ];
  for (const [args, target] of cases) {
    const { requests } = await answered(A.REALTIME_QUANTITIES, '{}', () => accounting.todayTradeSummary(...args));
    assert.deepEqual(requests.map((r) => r.target), [target], String(args[1]));
  }
});

test('refusals in order, before anything is sent', async () => {
  const methods = [
    ['accountTotalPnl', []], ['inventories', []], ['todayTradeSummary', ['2330']], ['bankBalance', []],
    ['zazevoBalance', []],
  ];
  const loggedOut = new CoreSdk(broker.url).accounting;
  const orphan = new Accounting();
  await broker.script({ ...A.accountingRoutes() });
  for (const [name, rest] of methods) {
    const method = Accounting.prototype[name];
    throwsWith(() => method.call({}, signed, ...rest), 'InvalidArg',
      'Failed to unwrap exclusive reference of `JsAccounting` type from napi value');
    throwsWith(() => method.call(sdk.stock, signed, ...rest), 'InvalidArg',
      'Failed to unwrap exclusive reference of `JsAccounting` type from napi value');
    throwsWith(() => orphan[name]({}, ...rest), 'InvalidArg', 'Missing field `account`');
    throwsWith(() => accounting[name]('9801234', ...rest), 'InvalidArg', 'Missing field `account`');
    assert.throws(() => accounting[name](undefined, ...rest), (e) => e.code === 'ObjectExpected', name);
    assert.throws(() => accounting[name]({ account: 9801234 }, ...rest), (e) => e.code === 'StringExpected'
      && e.message.endsWith(' on Account.account'), name);
    throwsWith(() => orphan[name](signed, ...rest), 'GenericFailure', 'should have sdk_handler');
    throwsWith(() => loggedOut[name](signed, ...rest), 'GenericFailure', 'Not Login Error');
    throwsWith(() => accounting[name](unsigned, ...rest), 'GenericFailure', 'A00007: agreement not signed');
    throwsWith(() => accounting[name]({ account: '9801234 ' }, ...rest), 'GenericFailure', 'A00007: agreement not signed');
  }
  for (const symbol of [5, true, {}, ['2330']]) {
    assert.throws(() => accounting.todayTradeSummary(signed, symbol), (e) => e.code === 'StringExpected',
      String(symbol));
  }
  // The account is read before the symbol.
  throwsWith(() => accounting.todayTradeSummary({}, 5), 'InvalidArg', 'Missing field `account`');
  assert.deepEqual(await broker.requests(), []);
});

test('reading errors through the queries, with their positions', async () => {
  const cases = [
    [A.POSITIONS, 'null', () => accounting.inventories(signed),
      'Failed to read JSON: invalid type: null, expected struct PositionResponse at line 1 column 4'],
    [A.POSITIONS, '', () => accounting.inventories(signed),
      'Failed to read JSON: EOF while parsing a value at line 1 column 0'],
    [A.POSITIONS, '{} x', () => accounting.inventories(signed), 'Failed to read JSON: trailing characters at line 1 column 4'],
    [A.POSITIONS, '[]', () => accounting.inventories(signed),
      'Failed to read JSON: invalid length 0, expected struct PositionResponse with 27 elements at line 1 column 2'],
    [A.POSITIONS, '{"cost":12}', () => accounting.inventories(signed),
      'Failed to read JSON: invalid type: integer `12`, expected a string at line 1 column 11'],
    [A.POSITIONS, '{"positionSummaries":[{"positionDetails":[{"buySell":"Buy"}]}]}', () => accounting.inventories(signed),
      'Failed to read JSON: unknown variant `Buy`, expected `B` or `S` at line 1 column 58'],
    [A.QUICK_INQUIRY, '{"netAmount":100}', () => accounting.accountTotalPnl(signed),
      'Failed to read JSON: invalid type: integer `100`, expected a string at line 1 column 17'],
    [A.QUICK_INQUIRY, '{"netAmount":null,"netAmount":"1"}', () => accounting.accountTotalPnl(signed),
      'Failed to read JSON: duplicate field `netAmount` at line 1 column 30'],
    [A.QUICK_INQUIRY, 'null', () => accounting.accountTotalPnl(signed),
      'Failed to read JSON: invalid type: null, expected struct AccountQuickInquiryResponse at line 1 column 4'],
    [A.REALTIME_QUANTITIES, '{"realtimePositionQuantities":[{"currentPrice":600}]}', () => accounting.todayTradeSummary(signed),
      'Failed to read JSON: invalid type: integer `600`, expected a string at line 1 column 51'],
    [A.REALTIME_QUANTITIES, '[{"symbol":"X"}]', () => accounting.todayTradeSummary(signed),
      'Failed to read JSON: invalid type: map, expected a sequence at line 1 column 2'],
    [A.ZAZEVO_BALANCE, '{"balance":"10","availableBalance":8}', () => accounting.zazevoBalance(signed),
      'Failed to read JSON: invalid type: string "10", expected f64 at line 1 column 15'],
    [A.ZAZEVO_BALANCE, '{"availableBalance":8}', () => accounting.zazevoBalance(signed),
      'Failed to read JSON: missing field `balance` at line 1 column 22'],
    [A.PASSBOOK_BALANCE, '{"balances":[{"availableBalance":1e400}]}', () => accounting.bankBalance(signed),
      'Failed to read JSON: number out of range at line 1 column 39'],
    [A.PASSBOOK_BALANCE, '{"balances":[{"availableBalance":null}]}', () => accounting.bankBalance(signed),
      'Failed to read JSON: invalid type: null, expected f64 at line 1 column 37'],
    [A.PASSBOOK_BALANCE,
      '{"balances":[{"availableBalance":1,"reservedAmount":0,"dedicatedAccountBalance":0},{"availableBalance":1,"dedicatedAccountBalance":0}]}',
      () => accounting.bankBalance(signed), 'Failed to read JSON: missing field `reservedAmount` at line 1 column 133'],
  ];
  for (const [route, body, call, message] of cases) {
    await broker.script({ [route]: { body } });
    throwsWith(call, 'GenericFailure', message);
  }
  await broker.script({ [A.POSITIONS]: { status: 204 } });
  throwsWith(() => accounting.inventories(signed), 'GenericFailure',
    'Failed to read JSON: EOF while parsing a value at line 1 column 0');
  await broker.script({ [A.ZAZEVO_BALANCE]: { status: 500, body: { z: 1, a: [true, null] } } });
  throwsWith(() => accounting.zazevoBalance(signed), 'GenericFailure', 'Response error: {"a":[true,null],"z":1}');
});
