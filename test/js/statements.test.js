'use strict';
// Statement, realized profit and loss, settlement history and today's
// settlement against the simulated broker: the requests, the result shapes
// and the reading errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { header, loggedIn: sessionLoggedIn } = require('../support/session');
const { loadInFreshDir } = require('../support/addon');
const { throwsWith } = require('../support/throws');
const A = require('../support/statement_answers');

const { sdk: m } = loadInFreshDir();
const { CoreSdk, Accounting } = m;

let broker;
test.before(async () => { broker = await Broker.start(); });
test.after(async () => { await broker.stop(); });

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };

// A logged-in CoreSdk whose broker answers every query here; recorded requests
// start after the login.
async function loggedIn(routes = {}) {
  const { sdk, sent } = await sessionLoggedIn(broker, CoreSdk, { ...A.statementRoutes(), ...routes });
  return { accounting: sdk.accounting, sent };
}

// Key order counts: the same JSON text means the same keys in the same order,
// nested objects and arrays included.
const sameShape = (actual, expected) => assert.equal(JSON.stringify(actual), JSON.stringify(expected));

// Each method with valid arguments after the account, and its endpoint.
const METHODS = {
  accountStatment: { args: ['20240101', '20240131'], route: A.STATEMENT },
  realizedProfitAndLoses: { args: ['20240101', '20240131'], route: A.REALIZED },
  historySettlement: { args: ['20240101', '20240131'], route: A.SETTLEMENT },
  todaySettlement: { args: [], route: A.PAYMENT },
};

test('requests: fixed key order, symbol only when given, the Account header', async () => {
  const { accounting, sent } = await loggedIn();
  const cases = [
    ['accountStatment', ['A', 'B'], '/api/Sdk/Accounting/Statement?orderType=A&from=A&to=B'],
    ['accountStatment', ['A', 'B', '2330'], '/api/Sdk/Accounting/Statement?orderType=A&from=A&to=B&symbol=2330'],
    ['accountStatment', ['A', 'B', ''], '/api/Sdk/Accounting/Statement?orderType=A&from=A&to=B&symbol='],
    ['accountStatment', ['A', 'B', null], '/api/Sdk/Accounting/Statement?orderType=A&from=A&to=B'],
    ['realizedProfitAndLoses', ['A', 'B'], '/api/Sdk/Accounting/ProfitLoss/Realized?from=A&to=B'],
    ['realizedProfitAndLoses', ['A', 'B', undefined], '/api/Sdk/Accounting/ProfitLoss/Realized?from=A&to=B'],
    ['realizedProfitAndLoses', ['A', 'B', ''], '/api/Sdk/Accounting/ProfitLoss/Realized?from=A&to=B&symbol='],
    ['realizedProfitAndLoses', ['20240201', '20240101', '2330'],
      '/api/Sdk/Accounting/ProfitLoss/Realized?from=20240201&to=20240101&symbol=2330'],
    // a value cannot add parameters of its own
    ['realizedProfitAndLoses', ['a&b=c', 'd'], '/api/Sdk/Accounting/ProfitLoss/Realized?from=a%26b%3Dc&to=d'],
    ['accountStatment', ['A', 'B', '23 30#'], '/api/Sdk/Accounting/Statement?orderType=A&from=A&to=B&symbol=23%2030%23'],
    ['historySettlement', ['A', 'B'], '/api/Sdk/Accounting/Settlement?from=A&to=B'],
    ['historySettlement', ['', ''], '/api/Sdk/Accounting/Settlement?from=&to='],
    ['historySettlement', ['A', 'B', '2330'], '/api/Sdk/Accounting/Settlement?from=A&to=B'],
    ['todaySettlement', [], '/api/Sdk/Accounting/Payment?orderType=B'],
    ['todaySettlement', ['2330', 'x'], '/api/Sdk/Accounting/Payment?orderType=B'],
  ];
  for (const [name, args] of cases) accounting[name](signed, ...args);
  const reqs = await sent();
  assert.deepEqual(reqs.map((r) => `${r.method} ${r.target}`), cases.map(([, , target]) => `GET ${target}`));
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), ['9801234'], r.target);
    assert.deepEqual(header(r, 'Authorization'), ['Bearer auth-token'], r.target);
  }
});

test('refusals: arguments first, then handler, login and agreement; nothing is sent', async () => {
  await broker.script({ ...A.statementRoutes() });
  const orphan = new Accounting();
  const sdk = new CoreSdk(broker.url);
  for (const [name, { args }] of Object.entries(METHODS)) {
    throwsWith(() => Accounting.prototype[name].call({}, signed, ...args), 'InvalidArg',
      'Failed to unwrap exclusive reference of `JsAccounting` type from napi value');
    throwsWith(() => sdk.accounting[name](), 'ObjectExpected', /^.+ on Account\.branchName$/);
    throwsWith(() => sdk.accounting[name]({ branchName: 'x' }, ...args), 'InvalidArg', 'Missing field `account`');
    throwsWith(() => orphan[name](signed, ...args), 'GenericFailure', 'should have sdk_handler');
    throwsWith(() => sdk.accounting[name](signed, ...args), 'GenericFailure', 'Not Login Error');
  }
  // A bad date or symbol is an argument error: it wins over the missing handler and login.
  const bad = [
    ['accountStatment', [undefined, 'B']],
    ['accountStatment', ['A', 'B', 2330]],
    ['realizedProfitAndLoses', [undefined, 'B']],
    ['realizedProfitAndLoses', ['A', 5]],
    ['realizedProfitAndLoses', ['A', 'B', {}]],
    ['historySettlement', ['A']],
    ['historySettlement', [null, 'B']],
  ];
  for (const accounting of [orphan, sdk.accounting]) {
    for (const [name, args] of bad) throwsWith(() => accounting[name](signed, ...args), 'StringExpected', /.+/);
  }
  assert.deepEqual(await broker.requests(), [], 'nothing sent');

  const { accounting, sent } = await loggedIn();
  for (const [name, { args }] of Object.entries(METHODS)) {
    throwsWith(() => accounting[name](unsigned, ...args), 'GenericFailure', 'A00007: agreement not signed');
  }
  assert.deepEqual(await sent(), [], 'nothing sent past the guard');
});

test('full answers: declaration order at every level, whatever the order of the keys', async () => {
  const { accounting } = await loggedIn();
  const cases = [
    ['accountStatment', A.statementPair()],
    ['realizedProfitAndLoses', A.realizedPair()],
    ['historySettlement', A.settlementPair()],
    ['todaySettlement', A.paymentPair()],
  ];
  for (const [name, { result }] of cases) {
    const got = accounting[name](signed, ...METHODS[name].args);
    sameShape(got, result);
  }
  // spot checks of what the shapes carry
  const st = accounting.accountStatment(signed, 'A', 'B');
  assert.equal(st.billSummary.marginFee, 'bill.marginFee');
  assert.equal('maraginFee' in st.billSummary, false);
  assert.equal('fee' in st.filledRecords[1], false);
  const pl = accounting.realizedProfitAndLoses(signed, 'A', 'B');
  assert.deepEqual(pl.profitLossSummary.map((s) => s.buySell), ['Buy', 'Sell']);
  assert.equal(pl.profitLossSummary[0].buyDetail.buySell, 'pl0.buy.buySell');
  assert.equal('buyDetail' in pl.profitLossSummary[1], false);
  assert.equal(Array.isArray(pl.profitLossSummary[0].sellDetail), false);
  const pay = accounting.todaySettlement(signed);
  assert.deepEqual(Object.keys(pay.settleCreditSum), A.keys.settleCreditSum);
  assert.deepEqual(Object.keys(pay.settleDebitSum), A.keys.settleDebitSum);
});

test('small answers: nothing absent reaches JavaScript, empty lists stay arrays', async () => {
  const cases = [
    ['accountStatment', '{}', {}],
    ['accountStatment', '{"accountSummary":null,"billSummary":null,"filledRecords":null}', {}],
    ['accountStatment', '{"billSummary":{"marginFee":"1"},"accountSummary":{},"filledRecords":[]}',
      { accountSummary: {}, billSummary: {}, filledRecords: [] }],
    ['accountStatment', '{"filledRecords":[{"fee":null},{"buySell":"B","fee":""}]}',
      { filledRecords: [{}, { buySell: 'B', fee: '' }] }],
    ['realizedProfitAndLoses', '{}', {}],
    ['realizedProfitAndLoses', '{"profitLossSummary":[]}', { profitLossSummary: [] }],
    ['realizedProfitAndLoses', '{"profitLossSummary":[{"buyDetail":{},"sellDetail":null,"buySell":{"S":null}}]}',
      { profitLossSummary: [{ buySell: 'Sell', buyDetail: {} }] }],
    ['historySettlement', '{}', {}],
    ['historySettlement', '{"settlements":[{"netAmount":"-5","sDate":"A"}]}',
      { settlements: [{ sDate: 'A', netAmount: '-5' }] }],
    ['historySettlement', '{"accountSummary":{"settlementNet":"5","marginLimit":"1"}}',
      { accountSummary: { marginLimit: '1', settlementNet: '5' } }],
    ['historySettlement', '[null,[]]', { settlements: [] }],
    ['todaySettlement', '{}', {}],
    ['todaySettlement', '{"settleSum":{},"sDate":null,"tDate":""}', { tDate: '', settleSum: {} }],
  ];
  const { accounting } = await loggedIn();
  for (const [name, body, expected] of cases) {
    await broker.route({ [METHODS[name].route]: { body } });
    sameShape(accounting[name](signed, ...METHODS[name].args), expected);
  }
});

test('reading errors: wrapped, with the position of the last byte looked at', async () => {
  const P = 'Failed to read JSON: ';
  const cases = [
    ['accountStatment', '{"filledRecords":[{"fee":5}]}', 'invalid type: integer `5`, expected a string at line 1 column 27'],
    ['accountStatment', '{"filledRecords":[[]]}',
      'invalid length 0, expected struct StatementFilledProfile with 35 elements at line 1 column 20'],
    ['accountStatment', '{"filledRecords":[null]}',
      'invalid type: null, expected struct StatementFilledProfile at line 1 column 22'],
    ['accountStatment', '{"billSummary":{"maraginFee":"1","maraginFee":"2"}}',
      'duplicate field `maraginFee` at line 1 column 46'],
    ['accountStatment', 'null', 'invalid type: null, expected struct StatementResponse at line 1 column 4'],
    ['realizedProfitAndLoses', '{"profitLossSummary":[{"buyDetail":[{"no":"1"}]}]}',
      'invalid type: map, expected a string at line 1 column 37'],
    ['realizedProfitAndLoses', '{"profitLossSummary":[{"buySell":"Buy"}]}',
      'unknown variant `Buy`, expected `B` or `S` at line 1 column 38'],
    ['historySettlement', '{"settlements":[null]}',
      'invalid type: null, expected struct SettlementDailySummary at line 1 column 20'],
    ['todaySettlement', '{"settleDebitSum":"x"}',
      'invalid type: string "x", expected struct SettlementShortSummary at line 1 column 21'],
    ['todaySettlement', '{} {}', 'trailing characters at line 1 column 4'],
  ];
  const { accounting } = await loggedIn();
  for (const [name, body, text] of cases) {
    await broker.route({ [METHODS[name].route]: { body } });
    throwsWith(() => accounting[name](signed, ...METHODS[name].args), 'GenericFailure', P + text);
  }
  // Other statuses are the HTTP layer's errors; the body is not read as the record.
  await broker.route({ [A.PAYMENT]: { status: 500, body: '{ "z": 1, "message": "down" }' } });
  throwsWith(() => accounting.todaySettlement(signed), 'GenericFailure', 'Response error: {"message":"down","z":1}');
  // A 204 has no body to read.
  for (const [name, { args, route }] of Object.entries(METHODS)) {
    await broker.route({ [route]: { status: 204 } });
    throwsWith(() => accounting[name](signed, ...args), 'GenericFailure', `${P}EOF while parsing a value at line 1 column 0`);
  }
});
