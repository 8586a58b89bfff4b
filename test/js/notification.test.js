'use strict';
// Order notifications as the order and fill callbacks will receive them: one
// received text read and written as a JavaScript object. Through the test
// probe until the WebSocket listener delivers them.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addonPath } = require('../support/addon');

const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

// Wire texts in declaration order (the array form keeps this order).
const ACK = {
  workDate: '20240102', orderDateTime: '20240102090001123', orgRequestNo: 'R0', sysCode: '4Z', requestNo: 'R1',
  isPreOrder: true, orgPreOrderNo: 'P0', priceType: 1, orderPrice: 512.5, orgQty: 1000, celQty: 0,
  canCancel: false, errCode: '', errMsg: 'ok', act: 'N', beforeQty: 0, afterQty: 1000, timeInForce: { F: null },
  lineNo: '1', kind: 'ACK', account: '9801234', orderNo: 'A0001', orgSysCode: '4Z', symbol: '2330',
  symbolName: '台積電', boardLot: 1000, marketType: '5', buySell: { S: null }, orderType: 'a', filledQty: 0,
  orderSeqNo: 'S1',
};
const ACK_JS = {
  ...ACK, priceType: 'Reference', timeInForce: 'FOK', marketType: 'IntradayOdd', buySell: 'Sell',
  orderType: 'DayTradeShort',
};
const MAT = {
  filledTime: '090001123', filledPrice: 512.5, payPrice: 51250, mktSeqNo: 'M1', lineNo: '1', kind: 'MAT',
  account: '9801234', orderNo: 'A0001', orgSysCode: '4Z', symbol: '2330', marketType: 4, buySell: 'B',
  orderType: 'X', filledQty: 100, orderSeqNo: 'S1',
};
const MAT_JS = { ...MAT, marketType: 'Emg', buySell: 'Buy', orderType: 'Unsupport' };

test('an acknowledgement: 31 properties in declaration order, enums by name, both forms', () => {
  for (const text of [JSON.stringify(ACK), JSON.stringify(Object.values(ACK))]) {
    const got = probe.parseNotification(text);
    assert.equal(got.kind, 'ack');
    assert.deepEqual(Object.keys(got.event), Object.keys(ACK));
    assert.deepEqual(got.event, ACK_JS);
  }
});

test('an acknowledgement without its optional values has 27 properties and no null or undefined', () => {
  const text = JSON.stringify({ ...ACK, errCode: null, timeInForce: null, symbolName: undefined, boardLot: undefined });
  const { event } = probe.parseNotification(text);
  const left = Object.keys(ACK).filter((k) => !['errCode', 'timeInForce', 'symbolName', 'boardLot'].includes(k));
  assert.deepEqual(Object.keys(event), left);
  assert.equal(left.length, 27);
  assert.equal('errCode' in event, false);
});

test('a fill: 15 properties in declaration order, both forms', () => {
  const order = ['filledTime', 'filledPrice', 'payPrice', 'mktSeqNo', 'lineNo', 'kind', 'account', 'orderNo',
    'orgSysCode', 'symbol', 'marketType', 'buySell', 'orderType', 'filledQty', 'orderSeqNo'];
  for (const text of [JSON.stringify(MAT), JSON.stringify(Object.values(MAT))]) {
    const got = probe.parseNotification(text);
    assert.equal(got.kind, 'mat');
    assert.deepEqual(Object.keys(got.event), order);
    assert.deepEqual(got.event, MAT_JS);
  }
  // "ACK" inside a fill's values does not make it an acknowledgement.
  const odd = probe.parseNotification(JSON.stringify({ ...MAT, symbol: 'ACKX' }));
  assert.equal(odd.kind, 'mat');
  assert.equal(odd.event.symbol, 'ACKX');
});

test('texts that are neither give nothing; bad ones fail with the reader text, no prefix', () => {
  for (const text of ['', 'ping', '{"kind":"ack"}', 'Mat']) assert.equal(probe.parseNotification(text), null);
  const cases = [
    ['ACK', /^expected value at line 1 column 1$/],
    [JSON.stringify({ ...ACK, buySell: 'Buy' }), /^unknown variant `Buy`, expected `B` or `S` at line 1 column \d+$/],
    [JSON.stringify({ ...ACK, errCode: undefined }), /^missing field `errCode` at line 1 column \d+$/],
    // a broken fill holding "ACK" fails as the acknowledgement it is first read as
    [JSON.stringify({ ...MAT, account: 'ACK', payPrice: 'x' }), /^missing field `workDate` at line 1 column \d+$/],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => probe.parseNotification(text), (e) => {
      assert.equal(e.code, 'GenericFailure');
      assert.match(e.message, message);
      return true;
    });
  }
});
