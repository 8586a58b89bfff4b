'use strict';
// The texts of an order acknowledgement and a fill as the broker pushes them.
const ack = (orderNo) => JSON.stringify({
  workDate: '20240102', orderDateTime: '20240102090001123', orgRequestNo: 'R0', sysCode: '4Z', requestNo: 'R1',
  isPreOrder: false, orgPreOrderNo: '', priceType: 0, orderPrice: 512.5, orgQty: 1000, celQty: 0, canCancel: true,
  errCode: null, errMsg: '', act: 'N', beforeQty: 0, afterQty: 1000, lineNo: '1', kind: 'ACK', account: '9801234',
  orderNo, orgSysCode: '4Z', symbol: '2330', marketType: 1, buySell: 'B', orderType: '0', filledQty: 0,
  orderSeqNo: 'S1',
});
const mat = (orderNo) => JSON.stringify({
  filledTime: '090102', filledPrice: 512, payPrice: 512.5, mktSeqNo: 'M1', lineNo: '1', kind: 'MAT',
  account: '9801234', orderNo, orgSysCode: '4Z', symbol: '2330', marketType: '1', buySell: { S: null },
  orderType: '3', filledQty: 1000, orderSeqNo: 'S1',
});

// A callback that records [tag, err, value] in `list`.
const pushTo = (list, tag) => (err, v) => list.push([tag, err, v]);

// Sets every notification callback of `sdk` to record into one list, which it returns.
function recordAll(sdk) {
  const calls = [];
  sdk.setOnOrder(pushTo(calls, 'order'));
  sdk.setOnFilled(pushTo(calls, 'filled'));
  sdk.setOnError(pushTo(calls, 'error'));
  sdk.setOnDisconnected(pushTo(calls, 'disconnected'));
  return calls;
}

module.exports = { ack, mat, pushTo, recordAll };
