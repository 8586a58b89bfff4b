'use strict';
// placeOrder, modifyPrice and modifyVolume against the simulated broker: the
// exact bodies, the signature, what is and is not sent when a step fails.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { header } = require('../support/session');
const { loadInFreshDir, decodeProgramLog } = require('../support/addon');
const { customer, opensslSerial } = require('../support/certs');
const S = require('../support/scenarios');
const O = require('../support/order_scenarios');

const { sdk: m, dir } = loadInFreshDir();
const { CoreSdk, Stock } = m;

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };

let broker;
let sdk;
test.before(async () => {
  broker = await Broker.start(S.loginRoutes());
  sdk = new CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), customer.password3des);
});
test.after(async () => { await broker.stop(); });


// The requests of one call, after a fresh script.
async function run(call, routes = {}) {
  await broker.script({ ...S.loginRoutes(), ...O.orderRoutes(), ...routes });
  let result;
  let error;
  try {
    result = call();
  } catch (e) {
    error = e;
  }
  const reqs = (await broker.requests()).filter((r) => O.orderCalls([r]).length);
  return { result, error, reqs };
}

// custDate and custTime as one local reading, close to now.
function assertStamp(body) {
  const [, date, time] = body.match(/"custDate":"(\d{8})","custTime":"(\d{9})"/) ?? [];
  assert.ok(date && time, body);
  const at = new Date(Number(date.slice(0, 4)), Number(date.slice(4, 6)) - 1, Number(date.slice(6, 8)),
    Number(time.slice(0, 2)), Number(time.slice(2, 4)), Number(time.slice(4, 6)), Number(time.slice(6, 9)));
  assert.ok(Math.abs(Date.now() - at.getTime()) < 10000, `${date} ${time} is not now`);
  return `"custDate":"${date}","custTime":"${time}"`;
}

function assertSignBody(body, marketCode) {
  const sign = JSON.parse(body);
  assert.deepEqual(Object.keys(sign), ['marketType', 'signCode', 'signType', 'pkcs7', 'force', 'subAcct']);
  assert.equal(body, `{"marketType":"${marketCode}","signCode":"${opensslSerial(customer.certPem())}","signType":2,` +
    `"pkcs7":${JSON.stringify(sign.pkcs7)},"force":"N","subAcct":"N"}`);
  const { content, verified } = O.verifyPkcs7(sign.pkcs7, customer.certPem());
  const text = O.orderData.replaceAll('{{idno}}', customer.nationalId);
  assert.deepEqual(content, Buffer.from(text, 'utf16le'));
  assert.ok(verified, 'openssl verifies the signature with the certificate');
}

test('placeOrder: validation body, signed request, result', async () => {
  const { result, error, reqs } = await run(() => sdk.stock.placeOrder(signed, O.order2330));
  assert.equal(error, undefined);
  assert.deepEqual(result, O.placed);
  assert.deepEqual(Object.keys(result), ['orderDate', 'orderTime', 'workDate', 'isPreOrder', 'orderNo']);
  assert.deepEqual(O.orderCalls(reqs), [O.VALIDATE, O.PLACE]);
  const [validate, place] = reqs;
  const stamp = assertStamp(validate.body);
  assert.equal(validate.body, '{"symbol":"2330","buySell":"B","marketType":"1","orderType":"0","timeInForce":"R",' +
    `"priceType":"0","price":580.0,"quantity":1000,${stamp},"action":1}`);
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), ['9801234']);
    assert.deepEqual(header(r, 'Content-Type'), ['application/json']);
  }
  assertSignBody(place.body, '1');
});

test('placeOrder: the order as sent', async (t) => {
  const cases = [
    { name: 'market order without price', order: { priceType: 'Market', price: undefined },
      body: '"priceType":"4","price":0.0,"quantity":1000' },
    { name: 'fractional price', order: { price: '580.25' }, body: '"price":580.25,' },
    { name: 'price with a trailing point', order: { price: '580.' }, body: '"price":580.0,' },
    { name: 'price with a leading point', order: { price: '.5' }, body: '"price":0.5,' },
    { name: 'huge price', order: { price: '1' + '0'.repeat(16) }, body: '"price":1e16,' },
    { name: 'tiny price', order: { price: '0.00000015' }, body: '"price":1.5e-7,' },
    { name: 'price beyond a double', order: { price: '9'.repeat(400) }, body: '"price":null,' },
    { name: 'fractional quantity', order: { quantity: 1000.7 }, body: '"quantity":1000,' },
    { name: 'largest common lot', order: { quantity: 499000 }, body: '"quantity":499000,' },
    { name: 'odd lot', order: { marketType: 'Odd', quantity: 999 }, body: '"marketType":"3",' },
    { name: 'intraday odd lot', order: { marketType: 'IntradayOdd', quantity: 1 }, body: '"marketType":"5",' },
    { name: 'emerging, under a lot', order: { marketType: 'Emg', quantity: 7 }, body: '"marketType":"4",' },
    { name: 'sell, IOC, day-trade short', order: { buySell: 'Sell', timeInForce: 'IOC', orderType: 'DayTradeShort' },
      body: '"buySell":"S","marketType":"1","orderType":"A","timeInForce":"I",' },
    { name: 'unsupported order type', order: { orderType: 'Unsupport' }, body: '"orderType":"unknown",' },
    { name: 'quotation mark in the symbol', order: { symbol: '23"30\\' }, body: '{"symbol":"23\\"30\\\\",' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { error, reqs } = await run(() => sdk.stock.placeOrder(signed, { ...O.order2330, ...c.order }));
      assert.equal(error, undefined);
      assert.deepEqual(O.orderCalls(reqs), [O.VALIDATE, O.PLACE]);
      assert.ok(reqs[0].body.includes(c.body), `${c.body} in ${reqs[0].body}`);
    });
  }
});

test('placeOrder: refusals before anything is sent', async (t) => {
  const unit = 'O00011: quantity must be in multiples of 1000, or any value under 1000, your input is ';
  const cases = [
    { order: { symbol: '', quantity: 0 }, message: 'Symbol should not be null and empty. Please recheck the symbol input.' },
    { order: { quantity: NaN }, message: 'O00007: quantity must > 0' },
    { order: { quantity: -5 }, message: 'O00007: quantity must > 0' },
    { order: { quantity: 500 }, message: `${unit}500` },
    { order: { quantity: 500000 }, message: 'O00008: quantity must <= 499, your input is 500000' },
    { order: { marketType: 'Odd', quantity: 1000 }, message: 'O00009: quantity must <= 999, your input is 1000' },
    { order: { marketType: 'Emg', quantity: 1500 }, message: `${unit}1500` },
    { order: { marketType: 'Emg', quantity: 500000 }, message: 'O00010: quantity must <= 499000, your input is 500000 ' },
    { order: { price: undefined }, message: 'O00014: price should be None if priceFlag not Limit' },
    { order: { price: '12a' }, message: 'O00013: price must be valid float format, your input is 12a' },
    { order: { price: '' }, message: 'O00013: price must be valid float format, your input is ' },
    { order: { priceType: 'Market', price: '' }, message: 'O00014: price should be None if priceFlag not Limit' },
    { order: { quantity: 1500, priceType: 'Market', price: '1' }, message: `${unit}1500` },
    { order: { symbol: undefined }, code: 'InvalidArg', message: 'Missing field `symbol`' },
    { order: { marketType: undefined, symbol: undefined }, code: 'InvalidArg', message: 'Missing field `marketType`' },
    { order: { marketType: 'common' }, code: 'InvalidArg',
      message: 'value `common` does not match any variant of enum `MarketType` on Order.marketType' },
    { order: { price: 580 }, code: 'StringExpected', suffix: ' on Order.price' },
    { order: { quantity: '1000' }, code: 'NumberExpected', suffix: ' on Order.quantity' },
    { account: unsigned, message: 'A00007: agreement not signed' },
    { sdk: 'fresh', message: 'Not Login Error' },
    { stock: 'constructed', message: 'should have sdk_handler' },
    { stock: 'constructed', order: { symbol: undefined }, code: 'InvalidArg', message: 'Missing field `symbol`' },
  ];
  for (const c of cases) {
    await t.test(c.message ?? c.suffix, async () => {
      let stock = sdk.stock;
      if (c.sdk === 'fresh') stock = new CoreSdk(broker.url).stock;
      if (c.stock === 'constructed') stock = new Stock();
      const { error, reqs } = await run(() => stock.placeOrder(c.account ?? signed, { ...O.order2330, ...c.order }));
      assert.ok(error, 'throws');
      assert.equal(error.code, c.code ?? 'GenericFailure');
      if (c.message !== undefined) assert.equal(error.message, c.message);
      if (c.suffix) assert.ok(error.message.endsWith(c.suffix), error.message);
      assert.deepEqual(reqs, [], 'nothing sent');
    });
  }
});

test('placeOrder: a failing step and what was sent', async (t) => {
  const cases = [
    { name: 'validation refused', routes: { [O.VALIDATE]: { status: 400, body: { message: 'closed' } } },
      message: 'Response error: {"message":"closed"}', sent: [O.VALIDATE] },
    { name: 'validation answer unreadable', routes: { [O.VALIDATE]: { body: '{"orderData":7}' } },
      message: 'Failed to read JSON: invalid type: integer `7`, expected a string at line 1 column 15', sent: [O.VALIDATE] },
    { name: 'validation answered 204', routes: { [O.VALIDATE]: { status: 204 } },
      message: 'Failed to read JSON: EOF while parsing a value at line 1 column 0', sent: [O.VALIDATE] },
    { name: 'placing refused', routes: { [O.PLACE]: { status: 500, body: { message: 'down' } } },
      message: 'Response error: {"message":"down"}', sent: [O.VALIDATE, O.PLACE] },
    { name: 'placing answer without orderNo', routes: { [O.PLACE]: { body: { ...O.placed, orderNo: undefined } } },
      prefix: 'Failed to read JSON: missing field `orderNo` at line 1 column ', sent: [O.VALIDATE, O.PLACE] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { error, reqs } = await run(() => sdk.stock.placeOrder(signed, O.order2330), c.routes);
      assert.ok(error, 'throws');
      assert.equal(error.code, 'GenericFailure');
      if (c.message) assert.equal(error.message, c.message);
      if (c.prefix) assert.ok(error.message.startsWith(c.prefix), error.message);
      assert.deepEqual(O.orderCalls(reqs), c.sent);
    });
  }
});

test('an unreadable answer after the signed post leaves an ERROR record naming the order', async () => {
  const before = decodeProgramLog(dir).length;
  const { error } = await run(() => sdk.stock.placeOrder(signed, { ...O.order2330, symbol: '2317' }),
    { [O.PLACE]: { body: '{"orderDate":' } });
  assert.match(error.message, /^Failed to read JSON: EOF while parsing a value/);
  const { error: modifyError } = await run(() => sdk.stock.modifyVolume(signed, O.record2330, 2000),
    { [O.MODIFY_QUANTITY]: { body: [] } });
  assert.match(modifyError.message, /^Failed to read JSON: invalid length 0/);

  const lines = decodeProgramLog(dir).slice(before);
  const errors = lines.filter((l) => / ERROR core_sdk::tellsar::tellsar_sdk\] /.test(l));
  assert.equal(errors.length, 2, lines.join('\n'));
  assert.match(errors[0], /\/api\/Sdk\/Order\/PlaceOrder.*may have been accepted.*symbol "2317"/);
  assert.ok(errors[0].includes(error.message), errors[0]);
  assert.match(errors[1], /\/api\/Sdk\/Order\/ModifyQuantity.*symbol "2330", orderNo "x0001"/);
  // The HTTP layer's record of the sign request keeps the signature out.
  const bodies = lines.filter((l) => l.includes('body_string={"marketType"'));
  assert.ok(bodies.length >= 2, lines.join('\n'));
  for (const l of bodies) assert.match(l, /"pkcs7":"\*\*\*"/);
  for (const l of lines) assert.ok(!l.includes(customer.nationalId), l);
});

test('the signed request goes out once; every failure after it leaves the possibly-accepted record', async (t) => {
  const place = () => sdk.stock.placeOrder(signed, O.order2330);
  const cut = 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"orderDate":';
  const cases = [
    // The connection dies after the broker read the request: never sent again.
    { name: 'placing dropped', call: place, endpoint: O.PLACE, answer: [{ socket: 'drop' }, { body: O.placed }],
      prefix: 'Request error: ' },
    { name: 'price change dropped', call: () => sdk.stock.modifyPrice(signed, O.record2330, '581', 'Limit'),
      endpoint: O.MODIFY_PRICE, answer: [{ socket: 'drop' }, { body: O.modified }], prefix: 'Request error: ' },
    { name: 'quantity change dropped', call: () => sdk.stock.modifyVolume(signed, O.record2330, 2000),
      endpoint: O.MODIFY_QUANTITY, answer: [{ socket: 'drop' }, { body: O.modified }], prefix: 'Request error: ' },
    { name: 'placing reset', call: place, endpoint: O.PLACE, answer: { socket: 'reset' }, prefix: 'Request error: ' },
    ...[301, 302, 303, 307].map((status) => ({
      name: `placing redirected to itself (${status})`, call: place, endpoint: O.PLACE,
      answer: [{ status, headers: { location: '/api/Sdk/Order/PlaceOrder' } }, { body: O.placed }],
      message: 'Redirect not followed: the request is sent once only', said: `came with status ${status}` })),
    { name: 'placing answer cut short', call: place, endpoint: O.PLACE, answer: { raw: cut, close: true },
      message: 'Failed to read response body' },
    { name: 'placing answer over the limit', call: place, endpoint: O.PLACE, answer: { body: 'a'.repeat(10485761) },
      message: 'Failed to read response body' },
    // An answer that came is named by its status; the record stays.
    { name: 'placing refused', call: place, endpoint: O.PLACE, answer: { status: 500, body: { message: 'down' } },
      message: 'Response error: {"message":"down"}', said: 'came with status 500' },
    { name: 'placing refused for the balance', call: place, endpoint: O.PLACE,
      answer: { status: 400, body: { message: 'insufficient balance' } },
      message: 'Response error: {"message":"insufficient balance"}', said: 'came with status 400' },
    { name: 'price change refused', call: () => sdk.stock.modifyPrice(signed, O.record2330, '581', 'Limit'),
      endpoint: O.MODIFY_PRICE, answer: { status: 400, body: { message: 'filled' } },
      message: 'Response error: {"message":"filled"}', said: 'came with status 400' },
    { name: 'quantity change refused', call: () => sdk.stock.modifyVolume(signed, O.record2330, 2000),
      endpoint: O.MODIFY_QUANTITY, answer: { status: 503, body: { message: 'busy' } },
      message: 'Response error: {"message":"busy"}', said: 'came with status 503' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const before = decodeProgramLog(dir).length;
      const { error, reqs } = await run(c.call, { [c.endpoint]: c.answer });
      assert.ok(error, 'throws');
      if (c.message) assert.equal(error.message, c.message);
      if (c.prefix) assert.ok(error.message.startsWith(c.prefix), error.message);
      assert.deepEqual(O.orderCalls(reqs), [O.VALIDATE, c.endpoint], 'the signed request went out once');
      const records = decodeProgramLog(dir).slice(before).filter((l) => / ERROR core_sdk::tellsar::tellsar_sdk\] /.test(l));
      assert.equal(records.length, 1, records.join('\n'));
      const said = c.said ?? 'did not read';
      assert.ok(records[0].includes(`${c.endpoint.slice(5)} ${said}; the order may have been accepted`), records[0]);
      assert.ok(records[0].endsWith(error.message), records[0]);
    });
  }
});

test('modifyPrice and modifyVolume: bodies and results', async (t) => {
  const { orderType, orderNo, orderDate, isPreOrder, timeInForce, ...bare } = O.record2330;
  const cases = [
    { name: 'price of a full record', call: () => sdk.stock.modifyPrice(signed, O.record2330, '581.5', 'Limit'),
      endpoint: O.MODIFY_PRICE, market: '1',
      body: (stamp) => '{"orderDate":"2026/12/13","symbol":"2330","buySell":"B","marketType":"1","orderType":"3",' +
        `"timeInForce":"R","priceType":"0","price":581.5,"quantity":3000,${stamp},"isPreOrder":false,"orderNo":"x0001","action":3}` },
    { name: 'price of a bare record', call: () => sdk.stock.modifyPrice(signed, { ...bare, marketType: 'Emg' }, '0', 'Market'),
      endpoint: O.MODIFY_PRICE, market: '4',
      body: (stamp) => '{"symbol":"2330","buySell":"B","marketType":"4","orderType":"0",' +
        `"priceType":"4","price":0.0,"quantity":3000,${stamp},"action":3}` },
    { name: 'price nan', call: () => sdk.stock.modifyPrice(signed, bare, 'NaN', 'Limit'), endpoint: O.MODIFY_PRICE, market: '1',
      body: (stamp) => `{"symbol":"2330","buySell":"B","marketType":"1","orderType":"0","priceType":"0","price":null,"quantity":3000,${stamp},"action":3}` },
    { name: 'price with sign and exponent', call: () => sdk.stock.modifyPrice(signed, bare, '+5.8e2', 'Limit'),
      endpoint: O.MODIFY_PRICE, market: '1', includes: '"price":580.0,' },
    { name: 'volume of a full record', call: () => sdk.stock.modifyVolume(signed, O.record2330, 2000),
      endpoint: O.MODIFY_QUANTITY, market: '1',
      body: (stamp) => '{"orderDate":"2026/12/13","symbol":"2330","buySell":"B","marketType":"1","orderType":"3",' +
        `"timeInForce":"R","priceType":"0","price":580.5,"quantity":2000,${stamp},"isPreOrder":false,"orderNo":"x0001","action":2}` },
    { name: 'volume cut toward zero', call: () => sdk.stock.modifyVolume(signed, bare, 2.9), endpoint: O.MODIFY_QUANTITY,
      market: '1', includes: '"quantity":2,' },
    { name: 'negative volume', call: () => sdk.stock.modifyVolume(signed, bare, -5), endpoint: O.MODIFY_QUANTITY,
      market: '1', includes: '"quantity":-5,' },
    { name: 'empty symbol is sent', call: () => sdk.stock.modifyVolume(signed, { ...bare, symbol: '' }, 1000),
      endpoint: O.MODIFY_QUANTITY, market: '1', includes: '{"symbol":"","buySell":"B",' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { result, error, reqs } = await run(c.call);
      assert.equal(error, undefined);
      assert.deepEqual(result, O.modified);
      assert.deepEqual(Object.keys(result), ['orderDate', 'orderTime']);
      assert.deepEqual(O.orderCalls(reqs), [O.VALIDATE, c.endpoint]);
      const stamp = assertStamp(reqs[0].body);
      if (c.body) assert.equal(reqs[0].body, c.body(stamp));
      if (c.includes) assert.ok(reqs[0].body.includes(c.includes), reqs[0].body);
      for (const r of reqs) assert.deepEqual(header(r, 'Account'), ['9801234']);
      assertSignBody(reqs[1].body, c.market);
    });
  }
});

test('modifyPrice and modifyVolume: refusals and failing steps', async (t) => {
  const { symbol, buySell, ...nameless } = O.record2330;
  const cases = [
    { call: () => sdk.stock.modifyPrice(signed, { ...O.record2330, symbol: undefined }, '1', 'Limit'), message: 'Symbol is required' },
    { call: () => sdk.stock.modifyVolume(signed, nameless, 1000), message: 'Symbol is required' },
    { call: () => sdk.stock.modifyVolume(signed, { ...O.record2330, buySell: undefined }, 1000), message: 'Buy/Sell action is required' },
    { call: () => new CoreSdk(broker.url).stock.modifyVolume(signed, nameless, 1000), message: 'Not Login Error' },
    { call: () => sdk.stock.modifyPrice(signed, O.record2330, '', 'Limit'), message: 'cannot parse float from empty string' },
    ...['12.5abc', ' 1', '1 ', '1,000', 'e5'].map((p) => (
      { call: () => sdk.stock.modifyPrice(signed, O.record2330, p, 'Limit'), message: 'invalid float literal' })),
    { call: () => sdk.stock.modifyPrice(signed, O.record2330, 1, 'Limit'), code: 'StringExpected' },
    { call: () => sdk.stock.modifyPrice(signed, O.record2330, '1', 'limit'), code: 'InvalidArg',
      message: 'value `limit` does not match any variant of enum `PriceType`' },
    { call: () => sdk.stock.modifyVolume(signed, O.record2330, '1'), code: 'NumberExpected' },
    { call: () => sdk.stock.modifyVolume(signed, { ...O.record2330, orgQty: undefined }, 1), code: 'InvalidArg',
      message: 'Missing field `orgQty`' },
    { call: () => sdk.stock.modifyVolume(signed, { ...O.record2330, orderNo: null }, 1), code: 'StringExpected',
      suffix: ' on OrderRecord.orderNo' },
    { call: () => sdk.stock.modifyVolume(unsigned, O.record2330, 1), message: 'A00007: agreement not signed' },
    { call: () => sdk.stock.modifyPrice(signed, O.record2330, '1', 'Limit'), routes: { [O.VALIDATE]: { body: [] } },
      message: 'Failed to read JSON: invalid length 0, expected struct OrderValidationOutput with 1 element at line 1 column 2',
      sent: [O.VALIDATE] },
    { call: () => sdk.stock.modifyPrice(signed, O.record2330, '1', 'Limit'),
      routes: { [O.MODIFY_PRICE]: { status: 403, body: { message: 'no' } } },
      message: 'Response error: {"message":"no"}', sent: [O.VALIDATE, O.MODIFY_PRICE] },
    { call: () => sdk.stock.modifyVolume(signed, O.record2330, 1), routes: { [O.MODIFY_QUANTITY]: { body: { orderDate: 'x' } } },
      prefix: 'Failed to read JSON: missing field `orderTime`', sent: [O.VALIDATE, O.MODIFY_QUANTITY] },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(`${i}: ${c.message ?? c.prefix ?? c.code}`, async () => {
      const { error, reqs } = await run(c.call, c.routes);
      assert.ok(error, 'throws');
      assert.equal(error.code, c.code ?? 'GenericFailure');
      if (c.message) assert.equal(error.message, c.message);
      if (c.prefix) assert.ok(error.message.startsWith(c.prefix), error.message);
      if (c.suffix) assert.ok(error.message.endsWith(c.suffix), error.message);
      assert.deepEqual(O.orderCalls(reqs), c.sent ?? []);
    });
  }
});
