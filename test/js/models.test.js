'use strict';
// Order, fill and stock-information records as a program sees them: read from
// the broker's bodies and written as JavaScript values, and the order objects
// read back from JavaScript. Through the test probe until the Stock methods
// exist.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addonPath } = require('../support/addon');
const { throwsWith } = require('../support/throws');

const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const ORDER_RECORD_KEYS = ['workDate', 'orderDate', 'orderTime', 'sysCode', 'orderNo', 'symbol', 'buySell',
  'market', 'marketType', 'priceType', 'timeInForce', 'orderType', 'orderPrice', 'orgQty', 'filledQty', 'celQty',
  'canCancel', 'errCode', 'errMsg', 'seqNo', 'isPreOrder', 'preOrderNo', 'avgPrice', 'chgTime', 'chgDate'];
const REQUIRED = { marketType: '1', priceType: 0, orderPrice: 100, orgQty: 3, filledQty: 1, celQty: 0, canCancel: true };
const FULL_JSON = {
  workDate: '20240102', orderDate: '20240102', orderTime: '090001', sysCode: '4Z', orderNo: 'A0001',
  symbol: '2330', buySell: 'S', market: 'TAISDA', marketType: 5, priceType: '4', timeInForce: 'I', orderType: 'a',
  orderPrice: 512.5, orgQty: 1000, filledQty: 200, celQty: 0, canCancel: false, errCode: '', errMsg: 'ok',
  seqNo: '7', isPreOrder: true, preOrderNo: 'P1', avgPrice: 511.75, chgTime: '100000', chgDate: '20240103',
};

const intraday = (...records) => probe.intradayOrdersFromJson(JSON.stringify({ intradayOrders: records }));

test('order responses: keys in declaration order, errors behind the read prefix', () => {
  const placed = probe.placeOrderResponseFromJson(
    '{"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":false,"orderNo":"N1"}');
  assert.deepEqual(Object.keys(placed), ['orderDate', 'orderTime', 'workDate', 'isPreOrder', 'orderNo']);
  assert.deepEqual(placed, { orderDate: 'D1', orderTime: 'T1', workDate: 'W1', isPreOrder: false, orderNo: 'N1' });

  const modified = probe.modifiedResponseFromJson('{"orderDate":"D1","orderTime":"T1","extra":1}');
  assert.deepEqual(Object.keys(modified), ['orderDate', 'orderTime']);

  assert.equal(probe.validationFromJson('["X"]'), 'X');
  assert.equal(probe.validationFromJson('{}'), null);

  throwsWith(() => probe.placeOrderResponseFromJson('{"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":false}'),
    'GenericFailure', /^Failed to read JSON: missing field `orderNo` at line 1 column \d+$/);
  throwsWith(() => probe.placeOrderResponseFromJson('["D1","T1","W1",true]'), 'GenericFailure',
    /^Failed to read JSON: invalid length 4, expected struct PlaceOrderResponse with 5 elements at line 1 column \d+$/);
  throwsWith(() => probe.validationFromJson('[]'), 'GenericFailure',
    /^Failed to read JSON: invalid length 0, expected struct OrderValidationOutput with 1 element at /);
});

test('order records: present fields only, in declaration order, enums as names', () => {
  const [minimal] = intraday(REQUIRED);
  assert.deepEqual(Object.keys(minimal), ['marketType', 'priceType', 'orderPrice', 'orgQty', 'filledQty', 'celQty', 'canCancel']);
  assert.deepEqual(minimal, { marketType: 'Common', priceType: 'Limit', orderPrice: 100, orgQty: 3, filledQty: 1, celQty: 0, canCancel: true });

  const [full] = intraday(FULL_JSON);
  assert.deepEqual(Object.keys(full), ORDER_RECORD_KEYS);
  assert.equal(full.buySell, 'Sell');
  assert.equal(full.marketType, 'IntradayOdd');
  assert.equal(full.priceType, 'Market');
  assert.equal(full.timeInForce, 'IOC');
  assert.equal(full.orderType, 'DayTradeShort');
  assert.equal(full.errCode, '');
  assert.equal(full.isPreOrder, true);

  const [unknown, noType] = intraday({ ...REQUIRED, orderType: 'B' }, { ...REQUIRED, orderType: null, buySell: null });
  assert.equal(unknown.orderType, 'Unsupport');
  assert.equal('orderType' in noType, false);
  assert.equal('buySell' in noType, false);

  for (const body of ['{}', '{"intradayOrders":null}', '{"intradayOrders":[]}', '[[]]']) {
    assert.deepEqual(probe.intradayOrdersFromJson(body), [], body);
  }
  assert.deepEqual(probe.historyOrdersFromJson('{"historyOrders":null}'), []);
  throwsWith(() => probe.historyOrdersFromJson('[]'), 'GenericFailure',
    /^Failed to read JSON: invalid length 0, expected struct HistoryOrderRecordWrapper with 1 element at /);
  throwsWith(() => intraday({ ...REQUIRED, marketType: null }), 'GenericFailure',
    /^Failed to read JSON: Expected string or number for market type at /);
});

test('order records read back from JavaScript into the same record', () => {
  const [full] = intraday(FULL_JSON);
  const [minimal] = intraday(REQUIRED);
  for (const obj of [full, minimal]) {
    const back = probe.orderRecordRoundTrip(obj);
    assert.deepEqual(back, obj);
    assert.deepEqual(Object.keys(back), Object.keys(obj));
  }
  // undefined is absent, other properties ignored
  const back = probe.orderRecordRoundTrip({ ...minimal, errCode: undefined, extra: 1 });
  assert.deepEqual(back, minimal);
  // a fraction is cut toward zero by the 32-bit conversion
  assert.equal(probe.orderRecordRoundTrip({ ...minimal, orgQty: 12.7 }).orgQty, 12);
});

test('order record errors: suffix on the field, missing required fields, read order', () => {
  const [minimal] = intraday(REQUIRED);
  const { canCancel, ...noCancel } = minimal;
  const { marketType, ...noMarket } = minimal;
  const cases = [
    [{ ...minimal, errCode: null }, 'StringExpected', /^.+ on OrderRecord\.errCode$/],
    [{ ...minimal, avgPrice: '1' }, 'NumberExpected', /^.+ on OrderRecord\.avgPrice$/],
    [{ ...minimal, isPreOrder: 1 }, 'BooleanExpected', /^.+ on OrderRecord\.isPreOrder$/],
    [{ ...minimal, orgQty: null }, 'NumberExpected', /^.+ on OrderRecord\.orgQty$/],
    [noCancel, 'InvalidArg', 'Missing field `canCancel`'],
    [noMarket, 'InvalidArg', 'Missing field `marketType`'],
    // workDate comes first, so its error wins over the missing marketType
    [{ ...noMarket, workDate: 5 }, 'StringExpected', /^.+ on OrderRecord\.workDate$/],
    [{ ...minimal, orderType: 'stock' }, 'InvalidArg',
      'value `stock` does not match any variant of enum `OrderType` on OrderRecord.orderType'],
    [{ ...minimal, buySell: 0 }, 'StringExpected',
      /^Failed to convert napi value into enum `BSAction`\. StringExpected, .+ on OrderRecord\.buySell$/],
    [{ ...minimal, priceType: 'limit' }, 'InvalidArg',
      'value `limit` does not match any variant of enum `PriceType` on OrderRecord.priceType'],
  ];
  for (const [obj, code, message] of cases) throwsWith(() => probe.orderRecordRoundTrip(obj), code, message);
});

test('order argument: read order, absence rules and suffixes', () => {
  const order = { marketType: 'Common', buySell: 'Buy', symbol: '2330', priceType: 'Limit', price: '580.5',
    quantity: 1000, timeInForce: 'ROD', orderType: 'Stock' };
  assert.deepEqual(probe.orderFromJs(order), order);
  const { price, ...noPrice } = order;
  assert.deepEqual(probe.orderFromJs(noPrice), noPrice);
  assert.deepEqual(probe.orderFromJs({ ...order, price: undefined }), noPrice);
  assert.equal(probe.orderFromJs({ ...order, symbol: '' }).symbol, '');
  assert.equal(probe.orderFromJs({ ...order, orderType: 'Unsupport' }).orderType, 'Unsupport');
  assert.equal(probe.orderFromJs({ ...order, quantity: 12.7 }).quantity, 12);
  assert.equal(probe.orderFromJs({ ...order, quantity: 2 ** 40 }).quantity, 2 ** 40);

  const { timeInForce, ...noTif } = order;
  const cases = [
    [{ ...order, price: null }, 'StringExpected', /^.+ on Order\.price$/],
    [{ ...order, price: 580.5 }, 'StringExpected', /^.+ on Order\.price$/],
    [{ ...order, quantity: '100' }, 'NumberExpected', /^.+ on Order\.quantity$/],
    [{ symbol: '2330' }, 'InvalidArg', 'Missing field `marketType`'],
    [noTif, 'InvalidArg', 'Missing field `timeInForce`'],
    [{ ...order, buySell: 'buy' }, 'InvalidArg', 'value `buy` does not match any variant of enum `BSAction` on Order.buySell'],
    [{ ...order, symbol: null }, 'StringExpected', /^.+ on Order\.symbol$/],
    [undefined, 'ObjectExpected', /^.+ on Order\.marketType$/],
    [null, 'ObjectExpected', /^.+ on Order\.marketType$/],
  ];
  for (const [obj, code, message] of cases) throwsWith(() => probe.orderFromJs(obj), code, message);
});

test('fills: enum codes written as names, summaries as received', () => {
  const [fill] = probe.filledRecordsFromJson(JSON.stringify({ filledRecords: [
    { marketType: '2', payment: 100, filledQty: 1, filledPrice: 12.5, orderType: 'B', OrderNo: 'x' }] }));
  assert.deepEqual(Object.keys(fill), ['marketType', 'orderType', 'payment', 'filledQty', 'filledPrice']);
  assert.deepEqual(fill, { marketType: 'Fixing', orderType: 'Unsupport', payment: 100, filledQty: 1, filledPrice: 12.5 });
  const [byNumber] = probe.filledRecordsFromJson('{"filledRecords":[["A",null,null,null,2,null,"B","0",1,null,null,1,1]]}');
  assert.deepEqual(Object.keys(byNumber), ['orderNo', 'marketType', 'buySell', 'orderType', 'payment', 'filledQty', 'filledPrice']);
  assert.equal(byNumber.marketType, 'Fixing');
  assert.equal(byNumber.buySell, 'Buy');
  assert.equal(byNumber.orderType, 'Stock');

  const [detail] = probe.filledDetailsFromJson(JSON.stringify({ filledSummary: [
    { marketType: 9, orderType: 'B', buySell: 'S', payment: 1, filledQty: 2, filledAvgPrice: 3 }] }));
  assert.deepEqual(detail, { marketType: 9, buySell: 'Sell', orderType: 'B', payment: 1, filledQty: 2, filledAvgPrice: 3 });
  assert.deepEqual(Object.keys(detail), ['marketType', 'buySell', 'orderType', 'payment', 'filledQty', 'filledAvgPrice']);

  for (const body of ['{}', '{"filledRecords":null}', '{"filledRecords":[]}']) assert.deepEqual(probe.filledRecordsFromJson(body), []);
  assert.deepEqual(probe.filledDetailsFromJson('{"filledSummary":null}'), []);
  throwsWith(() => probe.filledDetailsFromJson('{"filledSummary":[{"marketType":"2","payment":1,"filledQty":1,"filledAvgPrice":1}]}'),
    'GenericFailure', /^Failed to read JSON: invalid type: string "2", expected i32 at /);
  throwsWith(() => probe.filledRecordsFromJson('[]'), 'GenericFailure',
    /^Failed to read JSON: invalid length 0, expected struct FilledRecordWrapper with 1 element at /);
});

test('stock information: scaled alert prices, absent values left off, empty results', () => {
  const [alert] = probe.alertStocksFromJson(JSON.stringify({ alertStocks: [
    { marketType: null, lowerLimitPrice: 185000, closingPrice: 123456, upperLimitPrice: 1850, alertHandlingMode: 2, symbol: '2330' }] }));
  assert.deepEqual(Object.keys(alert), ['symbol', 'lowerLimitPrice', 'closingPrice', 'upperLimitPrice', 'alertHandlingMode']);
  assert.deepEqual(alert, { symbol: '2330', lowerLimitPrice: 18.5, closingPrice: 12.35, upperLimitPrice: 0.19, alertHandlingMode: 2 });
  const [fromArray] = probe.alertStocksFromJson('{"alertStocks":[[9,null,18.5,-1850,1234567,null,null,1,null,null,null,null,null]]}');
  assert.deepEqual(fromArray, { marketType: 9, lowerLimitPrice: 0, closingPrice: -0.19, upperLimitPrice: 123.46, alertHandlingMode: 1 });

  const quota = probe.marginQuotaFromJson('{"marginShortQuota":{"dteMsg":"d","kind":"k"}}');
  assert.deepEqual(Object.keys(quota), ['kind', 'dteMsg']);
  const all = ['symbol', 'kind', 'tqty', 'stop', 'crPercentage', 'dbPercentage', 'blMark', 'crStatus', 'dbStatus', 'crFlag', 'luMsg', 'dteMsg'];
  const full = probe.marginQuotaFromJson(JSON.stringify({ marginShortQuota: Object.fromEntries([...all].reverse().map((k) => [k, k])) }));
  assert.deepEqual(Object.keys(full), all);

  for (const body of ['{"shortResource":null}', '{"shortResource":{}}', '{}']) assert.deepEqual(probe.shortResourceFromJson(body), {});
  assert.deepEqual(probe.shortResourceFromJson('{"shortResource":{"quota":"100"}}'), { quota: '100' });
  for (const body of ['{"marginShortQuota":null}', '{}']) assert.deepEqual(probe.marginQuotaFromJson(body), {});
  for (const body of ['{"alertStocks":null}', '{"alertStocks":[]}', '{}']) assert.deepEqual(probe.alertStocksFromJson(body), []);
  for (const body of ['{"stockStatuses":null}', '{"stockStatuses":[]}', '{}']) assert.deepEqual(probe.stockStatusesFromJson(body), []);
  assert.deepEqual(probe.stockStatusesFromJson('{"stockStatuses":[{"symbol":"s","Symbol":"x"}]}'), [{ symbol: 's' }]);

  throwsWith(() => probe.shortResourceFromJson('{"shortResource":[]}'), 'GenericFailure',
    /^Failed to read JSON: invalid length 0, expected struct ShortResourceOutput with 3 elements at /);
  throwsWith(() => probe.stockStatusesFromJson('{"stockStatuses":{}}'), 'GenericFailure',
    /^Failed to read JSON: invalid type: map, expected a sequence at /);
});

test('long lists: every record keeps its own values and shape', () => {
  const sides = ['B', 'S'];
  const markets = { 1: 'Common', 2: 'Fixing', 3: 'Odd', 4: 'Emg', 5: 'IntradayOdd' };
  const prices = ['Limit', 'Reference', 'LimitDown', 'LimitUp', 'Market'];
  const records = Array.from({ length: 300 }, (_, i) => ({
    ...REQUIRED, marketType: 1 + (i % 5), priceType: String(i % 5), orgQty: i,
    ...(i % 3 ? { buySell: sides[i % 2] } : {}), ...(i % 4 ? { symbol: `s\u00e9${i}` } : {}),
  }));
  const out = intraday(...records);
  assert.equal(out.length, records.length);
  out.forEach((o, i) => {
    const expected = { ...(i % 4 ? { symbol: `s\u00e9${i}` } : {}), ...(i % 3 ? { buySell: i % 2 ? 'Sell' : 'Buy' } : {}),
      marketType: markets[1 + (i % 5)], priceType: prices[i % 5], orderPrice: 100, orgQty: i, filledQty: 1, celQty: 0, canCancel: true };
    assert.deepEqual(o, expected, `record ${i}`);
    assert.deepEqual(Object.keys(o), Object.keys(expected), `record ${i}`);
  });
  const fills = probe.filledRecordsFromJson(JSON.stringify({ filledRecords: records.map((r, i) => ({
    marketType: r.marketType, payment: i, filledQty: i, filledPrice: 0.5, ...(i % 2 ? { orderType: 'A' } : {}) })) }));
  fills.forEach((f, i) => assert.deepEqual(f, { marketType: markets[1 + (i % 5)], ...(i % 2 ? { orderType: 'DayTradeShort' } : {}),
    payment: i, filledQty: i, filledPrice: 0.5 }));
});
