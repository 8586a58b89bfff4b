'use strict';
// Broker answers for the Stock queries, for tests and the demo.
const ORDER_RESULTS = 'GET /api/Sdk/Order/IntradayOrders';
const ORDER_HISTORY = 'GET /api/Sdk/Order/OrderHistory';
const FILLED = 'GET /api/Sdk/Order/IntradayFilleds';
const FILLED_HISTORY = 'GET /api/Sdk/Order/FilledHistory';
const FILLED_DETAIL = 'GET /api/Sdk/Order/IntradayFilledSummary';
const FILLED_DETAIL_HISTORY = 'GET /api/Sdk/Order/FilledHistorySummary';
const ATTENTION = 'GET /api/Sdk/Stock/Alert';
const DISPOSITION = 'GET /api/Sdk/Stock/Status';
const SHORT_RESOURCE = 'GET /api/Sdk/Stock/ShortResource';
const MARGIN_QUOTA = 'GET /api/Sdk/Stock/MarginShortQuota';

// As the broker sends them: codes, not names.
const orderJson = {
  workDate: '20240502', orderDate: '20240502', orderTime: '09:01:02.345', sysCode: '4Z', orderNo: 'A0001',
  symbol: '2330', buySell: 'B', market: 'TAISDA', marketType: '1', priceType: '0', timeInForce: 'R', orderType: '0',
  orderPrice: 512.5, orgQty: 1000, filledQty: 200, celQty: 0, canCancel: true, seqNo: '00001', isPreOrder: false,
};
// The same record as a program sees it.
const orderJs = {
  workDate: '20240502', orderDate: '20240502', orderTime: '09:01:02.345', sysCode: '4Z', orderNo: 'A0001',
  symbol: '2330', buySell: 'Buy', market: 'TAISDA', marketType: 'Common', priceType: 'Limit', timeInForce: 'ROD',
  orderType: 'Stock', orderPrice: 512.5, orgQty: 1000, filledQty: 200, celQty: 0, canCancel: true, seqNo: '00001',
  isPreOrder: false,
};

const fillJson = {
  orderNo: 'A0001', sysCode: '4Z', symbol: '2330', mktSeqNo: '77', marketType: '1', market: 'TAISDA', buySell: 'S',
  orderType: '3', payment: 102500, filledDate: '20240502', filledTime: '09:05:00', filledQty: 200, filledPrice: 512.5,
};
const fillJs = {
  orderNo: 'A0001', sysCode: '4Z', symbol: '2330', mktSeqNo: '77', marketType: 'Common', market: 'TAISDA',
  buySell: 'Sell', orderType: 'Margin', payment: 102500, filledDate: '20240502', filledTime: '09:05:00',
  filledQty: 200, filledPrice: 512.5,
};

const fillDetailJson = {
  orderNo: 'A0001', sysCode: '4Z', symbol: '2330', marketType: 1, market: 'TAISDA', buySell: 'B', orderType: '0',
  payment: 102500, filledDate: '20240502', filledQty: 200, filledAvgPrice: 512.5,
};
const fillDetailJs = { ...fillDetailJson, buySell: 'Buy' };

const alertJson = {
  marketType: 1, symbol: '2330', lowerLimitPrice: 875000, closingPrice: 794999, upperLimitPrice: 715050,
  alertStartDate: '20240501', alertEndDate: '20240510', alertHandlingMode: 2, stockName: 'TSMC',
  messageDescription: 'attention', shortSellingAtParMark: 'N', shortSellingAtParAllowed: 'Y',
  dayTradingAndAccount98Status: 'A',
};
const alertJs = { ...alertJson, lowerLimitPrice: 87.5, closingPrice: 79.5, upperLimitPrice: 71.51 };

const statusJson = {
  symbol: '2330', abnormalRecommendationMark: 'N', abnormalDescription: '', specialAbnormalMark: 'N',
  specialAbnormalDescription: '', dispositionStockMark: 'Y', dispositionDescription: 'disposed',
  internalControlCategory: '0', internalControlDescription: 'none',
};

const shortResourceJson = { quota: '10', total: '50', used: '40' };

const marginQuotaJson = {
  symbol: '2330', kind: '0', tqty: '100', stop: 'N', crPercentage: '60', dbPercentage: '90', blMark: 'N',
  crStatus: 'Y', dbStatus: 'Y', crFlag: 'N', luMsg: '', dteMsg: 'ok',
};

function stockRoutes() {
  return {
    [ORDER_RESULTS]: { body: { intradayOrders: [orderJson] } },
    [ORDER_HISTORY]: { body: { historyOrders: [orderJson] } },
    [FILLED]: { body: { filledRecords: [fillJson] } },
    [FILLED_HISTORY]: { body: { filledRecords: [fillJson] } },
    [FILLED_DETAIL]: { body: { filledSummary: [fillDetailJson] } },
    [FILLED_DETAIL_HISTORY]: { body: { filledSummary: [fillDetailJson] } },
    [ATTENTION]: { body: { alertStocks: [alertJson] } },
    [DISPOSITION]: { body: { stockStatuses: [statusJson] } },
    [SHORT_RESOURCE]: { body: { shortResource: shortResourceJson } },
    [MARGIN_QUOTA]: { body: { marginShortQuota: marginQuotaJson } },
  };
}

module.exports = {
  ORDER_RESULTS, ORDER_HISTORY, FILLED, FILLED_HISTORY, FILLED_DETAIL, FILLED_DETAIL_HISTORY, ATTENTION,
  DISPOSITION, SHORT_RESOURCE, MARGIN_QUOTA,
  orderJson, orderJs, fillJson, fillJs, fillDetailJson, fillDetailJs, alertJson, alertJs, statusJson,
  shortResourceJson, marginQuotaJson, stockRoutes,
};
