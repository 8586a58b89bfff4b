'use strict';
// The order rows of the order list benches: a wire record, and the check that
// the objects a program is given are the ones the wire records describe.
const assert = require('node:assert/strict');

function record(i) {
  const pad = (n, w) => String(n).padStart(w, '0');
  return {
    workDate: '20240102', orderDate: '20240102', orderTime: `09${pad(i % 6000, 4)}`, sysCode: '4Z',
    orderNo: `A${pad(i, 5)}`, symbol: String(1101 + (i % 900)), buySell: i % 2 ? 'S' : 'B', market: 'TAISDA',
    marketType: String(1 + (i % 5)), priceType: i % 5, timeInForce: 'RFI'[i % 3], orderType: '034A'[i % 4],
    orderPrice: 100 + (i % 997) / 4, orgQty: 1000 * (1 + (i % 9)), filledQty: 1000 * (i % 3), celQty: 0,
    canCancel: i % 7 !== 0, errCode: i % 11 ? null : 'E0001', errMsg: i % 11 ? null : 'rejected by the exchange',
    seqNo: pad(i, 6), isPreOrder: i % 13 === 0, preOrderNo: null, avgPrice: i % 3 ? 100.25 + (i % 50) : null,
    chgTime: i % 5 ? null : '100000', chgDate: i % 5 ? null : '20240102',
  };
}

// What the program is given for a wire record: nulls left off, codes as names.
const NAMES = {
  buySell: { B: 'Buy', S: 'Sell' },
  marketType: { 1: 'Common', 2: 'Fixing', 3: 'Odd', 4: 'Emg', 5: 'IntradayOdd' },
  priceType: { 0: 'Limit', 1: 'Reference', 2: 'LimitDown', 3: 'LimitUp', 4: 'Market' },
  timeInForce: { R: 'ROD', F: 'FOK', I: 'IOC' },
  orderType: { 0: 'Stock', 3: 'Margin', 4: 'Short', A: 'DayTradeShort' },
};
function expected(wire) {
  const out = {};
  for (const [k, v] of Object.entries(wire)) if (v !== null) out[k] = NAMES[k] ? NAMES[k][v] : v;
  return out;
}

function checkSame(actual, wireList, what) {
  assert.equal(actual.length, wireList.length, what);
  actual.forEach((o, i) => {
    const want = expected(wireList[i]);
    assert.deepStrictEqual(o, want, `${what}: record ${i}`);
    assert.deepStrictEqual(Object.keys(o), Object.keys(want), `${what}: key order of record ${i}`);
  });
}

module.exports = { record, expected, checkSame };
