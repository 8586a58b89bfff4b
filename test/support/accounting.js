'use strict';
// Broker answers of the accounting queries (quick inquiry, positions, today's
// quantities, balances), for tests, the demo and the benchmark.
const QUICK_INQUIRY = 'GET /api/Sdk/Accounting/QuickInquiry';
const POSITIONS = 'GET /api/Sdk/Accounting/Positions';
const REALTIME_QUANTITIES = 'GET /api/Sdk/Stock/RealtimePositionQuantities';
const PASSBOOK_BALANCE = 'GET /api/Sdk/Accounting/PassbookBalance';
const ZAZEVO_BALANCE = 'GET /api/Sdk/Accounting/ZaZevoBalance';

const quickInquiry = {
  unrealizedProfitLossCash: '12,500', unrealizedProfitLossMargin: '-3,200', unrealizedProfitLossShortSelling: '0',
  unrealizedProfitLossTotal: '9,300', realizedProfitLossCash: '1,000', realizedProfitLossMargin: '0',
  realizedProfitLossShortSelling: '0', realizedProfitLossTotal: '1,000', dayTradingProfitLossCredit: '0',
  dayTradingProfitLossCash: '150', netAmount: '-1,234,567.89', accountMaintenanceRate: '166.5',
  totalProfitLossCash: '13,500', totalProfitLossMargin: '-3,200', totalProfitLossShortSelling: '0',
  totalProfitLoss: '10,300',
};

const accountSummary = {
  marginPositionMarketValueSum: '1,000,000', shortPositionMarketValueSum: '0', shortCollateralSum: '0',
  marginLimit: '5,000,000', shortLimit: '5,000,000', guaranteeAmountSum: '0', marginAmountSum: '600,000',
  shortAmountSum: '0', accountMaintenanceRate: '166.5', settlementToday: '-580,000', settlementYesterday: '0',
  settlementNet: '-580,000',
};

// One detail row of holding i, row j.
function positionDetail(i, j) {
  return {
    no: `${i}-${j}`, tDate: '20240502', orderType: '0', orderTypeName: 'Cash', buySell: j % 2 ? 'S' : 'B',
    delegateSequence: `D${j}`, filledNo: `F${i}${j}`, filledQuantity: '1000', prevDayQuantity: '0',
    filledPrice: '580.00', filledAmount: '580,000', currentPrice: '600.00', marketValue: '600,000',
    marginAmount: '0', openMarginAmount: '0', shortCollateral: '0', openShortCollateral: '0', guaranteeAmount: '0',
    openGuaranteeAmount: '0', securitiesLendingFee: '0', shortSellingFee: '0', fee: '826', tax: '0', interest: '0',
    cost: '580,826', costBeforeDividend: '580,826', changeType: '', ownFundsAmount: '580,826', portfolioType: '1',
    custId: 'A123456789', name: 'Demo Customer', branchId: '9800', otherCost: '0', isAdjusted: 'N',
    securitiesIncomeTax: '0', healthInsuranceFee: '0', unrealizedProfitLoss: '18,374',
    unrealizedProfitLossRate: '3.16', referencePrice: '598.00', ioFlag: 'I', ioName: 'In', breakEvenPrice: '581.65',
    dividendAmount: '0', guaranteeDefaultAmount: '0',
  };
}

function positionSummary(i, details = 2) {
  return {
    branchId: '9800', custId: 'A123456789', no: String(i), symbol: String(2330 + i), name: 'Demo Customer',
    symbolName: `Stock ${i}`, stockEvaluation: '1', orderType: '0', orderTypeName: 'Cash', buySell: 'B',
    prevDayQuantity: '2000', currentQuantity: '2000', totalQuantity: '2000', totalBuyQuantity: '2000',
    totalSellQuantity: '0', cost: '1,161,652', costBeforeDividend: '1,161,652', averagePrice: '580.83',
    openMarginAmount: '0', guaranteeAmount: '0', openGuaranteeAmount: '0', shortCollateral: '0',
    openShortCollateral: '0', shortSellingFee: '0', ownFundsAmount: '1,161,652', guaranteeDefaultAmount: '0',
    currentPrice: '600.00', marketValue: '1,200,000', unrealizedProfit: '36,748', unrealizedProfitLossRate: '3.16',
    fee: '1,652', tax: '0', interest: '0', otherCost: '0', unrealizedNetAmount: '36,748', targetPrice: '',
    portfolioType: '1', holdingPercent: '100', securitiesIncomeTax: '0', healthInsuranceFee: '0',
    referencePrice: '598.00', totalProfit: '36,748', realizedProfit: '0', pledgeQuantity: '0', amount: '1,160,000',
    averageFilledPrice: '580.00', breakEvenPrice: '581.65', dividendAmount: '0',
    positionDetails: Array.from({ length: details }, (_, j) => positionDetail(i, j)),
  };
}

// The positions answer with `holdings` holdings of `details` rows each.
function positions(holdings = 2, details = 2) {
  return {
    no: '1', prevDayQuantity: '4000', currentQuantity: '4000', todayQuantity: '0', todayBuyQuantity: '0',
    todaySellQuantity: '0', cost: '2,323,304', marketValue: '2,400,000', unrealizedProfitLoss: '73,496',
    unrealizedProfitLossRate: '3.16', securitiesTransactionIncomeTax: '0', healthInsuranceFee: '0', fee: '3,304',
    tax: '0', openMarginAmount: '0', openGuaranteeAmount: '0', openShortCollateral: '0', shortSellingFee: '0',
    ownFundsAmount: '2,323,304', otherCost: '0', interest: '0', unrealizedNetAmount: '73,496',
    totalProfitLoss: '73,496', realizedProfitLoss: '0', dividendAmount: '0', accountSummary,
    positionSummaries: Array.from({ length: holdings }, (_, i) => positionSummary(i, details)),
  };
}

const realtimeQuantity = {
  symbol: '2330', marketType: '0', commonStockQuantity: '2000', marginStockQuantity: '0', shortSellingQuantity: '0',
  oddLotQuantity: '15', currentPrice: '600.00', marketValue: '1,209,000', realTimeDepositoryQuantity: '2000',
  realTimeMarginQuantity: '0', realTimeShortSellingQuantity: '0', realTimeOddLotQuantity: '15',
  todayDepositoryBuyOrderQuantity: '1000', todayMarginBuyOrderQuantity: '0', todayShortSellingBuyOrderQuantity: '0',
  todayOddLotBuyOrderQuantity: '0', todayDepositorySellOrderQuantity: '0', todayMarginSellOrderQuantity: '0',
  todayShortSellingSellOrderQuantity: '0', todayOddLotSellOrderQuantity: '0',
  todayDepositoryBuyExecutedQuantity: '1000', todayMarginBuyExecutedQuantity: '0',
  todayShortSellingBuyExecutedQuantity: '0', todayOddLotBuyExecutedQuantity: '0',
  todayDepositorySellExecutedQuantity: '0', todayMarginSellExecutedQuantity: '0',
  todayShortSellingSellExecutedQuantity: '0', todayOddLotSellExecutedQuantity: '0',
};

const passbookBalances = {
  balances: [
    { availableBalance: 1250000, reservedAmount: 0, dedicatedAccountBalance: 30000.5, withdrawalBankCode: '812',
      withdrawalBank: 'Demo Bank', withdrawalAccount: '00012345678', depositBankCode: '812',
      depositAccount: '00087654321' },
    { availableBalance: 0, reservedAmount: 120, dedicatedAccountBalance: 0 },
  ],
};

const zazevoBalance = {
  balance: 1250000, availableBalance: 1180000.75, currency: 'TWD', branchId: '9800', custId: 'A123456789',
  bankAccount: '00012345678',
};

function accountingRoutes() {
  return {
    [QUICK_INQUIRY]: { body: quickInquiry },
    [POSITIONS]: { body: positions() },
    [REALTIME_QUANTITIES]: { body: { realtimePositionQuantities: [realtimeQuantity] } },
    [PASSBOOK_BALANCE]: { body: passbookBalances },
    [ZAZEVO_BALANCE]: { body: zazevoBalance },
  };
}

module.exports = {
  QUICK_INQUIRY, POSITIONS, REALTIME_QUANTITIES, PASSBOOK_BALANCE, ZAZEVO_BALANCE,
  quickInquiry, accountSummary, positionDetail, positionSummary, positions, realtimeQuantity, passbookBalances,
  zazevoBalance, accountingRoutes,
};
