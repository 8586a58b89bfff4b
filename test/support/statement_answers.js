'use strict';
// Broker answers for the statement, realized profit-and-loss, settlement-history
// and today's-settlement endpoints, for tests and the demo.
const STATEMENT = 'GET /api/Sdk/Accounting/Statement';
const REALIZED = 'GET /api/Sdk/Accounting/ProfitLoss/Realized';
const SETTLEMENT = 'GET /api/Sdk/Accounting/Settlement';
const PAYMENT = 'GET /api/Sdk/Accounting/Payment';

// The property names of each result object, in the order the SDK sets them.
const keys = {
  statement: [
    'income', 'cost', 'netAmount', 'fee', 'tax', 'marginShortDayTradingProfitLoss',
    'commonStockDayTradingProfitLoss', 'securitiesIncomeTax', 'healthInsuranceFee',
    'filledQuantity', 'interest', 'shortSellingFee', 'filledAmount', 'paymentGrossTotal',
    'profitLoss', 'creditDebitNetAmount', 'securitiesLendingDifferentialFee', 'accountSummary',
    'billSummary', 'filledRecords',
  ],
  accountSummary: [
    'marginPositionMarketValueSum', 'shortPositionMarketValueSum', 'shortCollateralSum',
    'marginLimit', 'shortLimit', 'guaranteeAmountSum', 'marginAmountSum', 'shortAmountSum',
    'accountMaintenanceRate', 'settlementToday', 'settlementYesterday', 'settlementNet',
  ],
  billSummary: [
    'commonStockBuyAmount', 'commonStockSellAmount', 'commonStockFee', 'commonStockTax',
    'commonStockStInTax', 'commonStockNetAmount', 'ownFundsAmount', 'marginAmount', 'marginFee',
    'marginInterest', 'marginTax', 'marginSecuritiesIncomeTax', 'marginNetAmount',
    'guaranteeAmount', 'shortCollateral', 'shortFee', 'shortInterest', 'shortHealthInsuranceFee',
    'shortNetAmount', 'profitLoss', 'buyQuantity', 'sellQuantity', 'netAmount',
    'securitiesLendingDifferentialFee',
  ],
  filledRecord: [
    'branchId', 'custId', 'name', 'symbol', 'symbolName', 'filledDate', 'orderNo', 'filledNo',
    'orderType', 'orderTypeName', 'buySell', 'buySellName', 'marketType', 'filledPrice',
    'filledQty', 'filledAmount', 'tax', 'fee', 'interest', 'reverseInterest', 'marginAmount',
    'shortAmount', 'shortCollateral', 'guaranteeAmount', 'shortSellingFee', 'income', 'cost',
    'securitiesLendingFee', 'netAmount', 'ownFundsAmount', 'profitLoss',
    'securitiesTransactionIncomeTax', 'healthInsuranceFee', 'isDayTrade',
    'securitiesLendingDifferentialFee',
  ],
  realized: [
    'no', 'cost', 'income', 'profitLoss', 'profitLossRate', 'accumulatedCost',
    'accumulatedProfitLoss', 'accumulatedProfitLossRate', 'shortSellingFee', 'interest',
    'closedMarginAmount', 'dividendAmount', 'securitiesLendingDifferentialFee',
    'profitLossSummary',
  ],
  realizedSummary: [
    'no', 'tDate', 'filledNo', 'closedQuantity', 'filledPrice', 'closedMarginAmount',
    'closedShortCollateral', 'closedGuaranteeAmount', 'interest', 'shortSellingFee', 'cost',
    'costBeforeDividend', 'income', 'profitLoss', 'profitLossRate', 'otherCost', 'closedType',
    'orderTypeName2', 'dividendAmount', 'securitiesLendingDifferentialFee', 'branchId', 'custId',
    'name', 'orderType', 'orderTypeName', 'buySell', 'symbol', 'symbolName', 'targetPrice',
    'portfolioType', 'buyDetail', 'sellDetail',
  ],
  realizedDetail: [
    'no', 'tDate', 'orderNo', 'filledNo', 'closedQuantity', 'filledPrice', 'closedMarginAmount',
    'closedShortCollateral', 'closedGuaranteeAmount', 'fee', 'interest', 'tax', 'shortSellingFee',
    'cost', 'costBeforeDividend', 'income', 'profitLoss', 'profitLossRate', 'otherCost',
    'closedType', 'securitiesTransactionTax', 'healthInsurancePremium', 'orderTypeName2',
    'dividendAmount', 'securitiesLendingDifferentialFee', 'filledQuantity', 'filledAmount',
    'netAmount', 'marginAmount', 'guaranteeAmount', 'shortCollateral', 'securitiesLendingFee',
    'adjustmentDate', 'orderType', 'orderTypeName', 'buySell', 'changeType', 'isAdjusted',
    'ioFlag', 'ioName',
  ],
  settlement: ['accountSummary', 'settlements'],
  settlementDay: [
    'branchId', 'custId', 'sDate', 'tDate', 'netAmount',
  ],
  payment: ['sDate', 'tDate', 'netAmount', 'settleSum', 'settleCreditSum', 'settleDebitSum'],
  settleSum: [
    'buyAmount', 'sellAmount', 'fee', 'tax', 'netAmount',
  ],
  settleCreditSum: [
    'marginQuantity', 'marginQuantityLeft', 'openShortCollateral', 'openShortCollateralBuy',
    'openShortCollateralSell', 'marginAmount', 'marginAmountBuy', 'marginAmountSell',
    'marginNetAmountBuy', 'marginNetAmountSell', 'interest', 'fee', 'tax', 'netAmount',
  ],
  settleDebitSum: [
    'shortQuantity', 'shortQuantityLeft', 'guaranteeAmount', 'guaranteeAmountBuy',
    'guaranteeAmountSell', 'shortCollateral', 'shortCollateralBuy', 'shortCollateralSell',
    'shortNetAmountBuy', 'shortNetAmountSell', 'shortSellingFee', 'interest', 'netAmount',
  ],
};

// The JSON key of a property, where the broker spells it differently.
const jsonKey = (name) => (name === 'marginFee' ? 'maraginFee' : name);

// A record of texts "<tag>.<name>" for the given names (null where `nulls`
// names one), written with its keys in REVERSE order, as JSON object; nested
// values are passed in `nested` under their property names.
function answerRecord(names, tag, { nested = {}, nulls = [] } = {}) {
  const out = {};
  for (const name of [...names].reverse()) {
    if (name in nested) out[jsonKey(name)] = nested[name];
    else out[jsonKey(name)] = nulls.includes(name) ? null : `${tag}.${name}`;
  }
  return out;
}

// What the SDK returns for answerRecord(names, tag, ...): declaration order,
// nulls left off, nested results passed in `nested`.
function resultRecord(names, tag, { nested = {}, nulls = [] } = {}) {
  const out = {};
  for (const name of names) {
    if (name in nested) { if (nested[name] !== undefined) out[name] = nested[name]; }
    else if (!nulls.includes(name)) out[name] = `${tag}.${name}`;
  }
  return out;
}

// A full answer of each endpoint and the result the SDK makes of it.
function statementPair() {
  const rows = [answerRecord(keys.filledRecord, 'row0'), answerRecord(keys.filledRecord, 'row1', { nulls: ['fee'] })];
  const answer = answerRecord(keys.statement, 'st', {
    nested: {
      accountSummary: answerRecord(keys.accountSummary, 'as'),
      billSummary: answerRecord(keys.billSummary, 'bill'),
      filledRecords: rows,
    },
  });
  const result = resultRecord(keys.statement, 'st', {
    nested: {
      accountSummary: resultRecord(keys.accountSummary, 'as'),
      billSummary: resultRecord(keys.billSummary, 'bill'),
      filledRecords: [resultRecord(keys.filledRecord, 'row0'), resultRecord(keys.filledRecord, 'row1', { nulls: ['fee'] })],
    },
  });
  return { answer, result };
}

function realizedPair() {
  const summary = (tag, side, detail) => ({
    answer: answerRecord(keys.realizedSummary, tag, {
      nested: { buySell: side, buyDetail: detail ? answerRecord(keys.realizedDetail, `${tag}.buy`) : null,
        sellDetail: answerRecord(keys.realizedDetail, `${tag}.sell`) },
    }),
    result: resultRecord(keys.realizedSummary, tag, {
      nested: { buySell: side === 'B' ? 'Buy' : 'Sell', buyDetail: detail ? resultRecord(keys.realizedDetail, `${tag}.buy`) : undefined,
        sellDetail: resultRecord(keys.realizedDetail, `${tag}.sell`) },
    }),
  });
  const s0 = summary('pl0', 'B', true);
  const s1 = summary('pl1', 'S', false);
  return {
    answer: answerRecord(keys.realized, 'pl', { nested: { profitLossSummary: [s0.answer, s1.answer] } }),
    result: resultRecord(keys.realized, 'pl', { nested: { profitLossSummary: [s0.result, s1.result] } }),
  };
}

function settlementPair() {
  const days = ['d0', 'd1'];
  return {
    answer: answerRecord(keys.settlement, 'se', {
      nested: { accountSummary: answerRecord(keys.accountSummary, 'as'), settlements: days.map((d) => answerRecord(keys.settlementDay, d)) },
    }),
    result: resultRecord(keys.settlement, 'se', {
      nested: { accountSummary: resultRecord(keys.accountSummary, 'as'), settlements: days.map((d) => resultRecord(keys.settlementDay, d)) },
    }),
  };
}

function paymentPair() {
  const nested = (make) => ({
    settleSum: make(keys.settleSum, 'sum'),
    settleCreditSum: make(keys.settleCreditSum, 'credit'),
    settleDebitSum: make(keys.settleDebitSum, 'debit'),
  });
  return {
    answer: answerRecord(keys.payment, 'pay', { nested: nested(answerRecord) }),
    result: resultRecord(keys.payment, 'pay', { nested: nested(resultRecord) }),
  };
}

// Routes answering each endpoint with its full answer.
function statementRoutes() {
  return {
    [STATEMENT]: { body: statementPair().answer },
    [REALIZED]: { body: realizedPair().answer },
    [SETTLEMENT]: { body: settlementPair().answer },
    [PAYMENT]: { body: paymentPair().answer },
  };
}

module.exports = {
  STATEMENT, REALIZED, SETTLEMENT, PAYMENT, keys,
  statementPair, realizedPair, settlementPair, paymentPair, statementRoutes,
};
