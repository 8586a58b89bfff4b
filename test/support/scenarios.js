'use strict';
// Broker answers for the login and account endpoints, for tests and the demo.
const LOGIN_PRIMARY = 'POST /api/Sdk/Auth/Login/Primary';
const LOGIN_SECONDARY = 'POST /api/Sdk/Auth/Login/Secondary';
const AGREEMENTS = 'GET /api/Sdk/User/ProgramTradingAgreementStatus';
const MARKET_TIME = 'GET /api/Sdk/Info/MarketTime';
const REALTIME_TOKEN = 'GET /api/Sdk/Auth/RealtimeToken';
const PLAIN_TEXT = 'GET /api/Sdk/User/SimulationOrderPlainText';
const ACTIVATE = 'POST /api/Sdk/User/ActivateProgramTrading';

const accountInfos = [
  { branchName: 'Taipei', account: '9801234', type: 'S', sMark: 'N', name: 'Demo Customer' },
  { account: '9805678', name: 'Second Account' },
];

const schedule = {
  regular: { openTime: '09:00', closeTime: '13:30' },
  afterMarket: { openTime: '14:00', closeTime: '14:30' },
  oddLot: { openTime: '13:40', closeTime: '14:30' },
  intradayOddLot: { openTime: '09:10', closeTime: '13:30' },
  emg: { openTime: '09:00', closeTime: '15:00' },
  isTradingDay: true,
  lastTradingDay: '2024-04-30',
  nextTradingDay: '2024-05-02',
  nextTradingDay2: '2024-05-03',
};

// A complete, successful login: first token "first-token", auth token "auth-token",
// the first account signed (status 3), the second not (status 1).
function loginRoutes({ token = 'first-token', authToken = 'auth-token', accounts = accountInfos,
  agreements = { data: [{ account: '9801234', statusCode: 3 }, { account: '9805678', statusCode: 1 }] } } = {}) {
  return {
    [LOGIN_PRIMARY]: { body: { token } },
    [LOGIN_SECONDARY]: { body: { authToken, accountInfos: accounts } },
    [AGREEMENTS]: { body: agreements },
  };
}

function accountRoutes() {
  return {
    [MARKET_TIME]: { body: schedule },
    [REALTIME_TOKEN]: { body: { realtimeToken: 'rt-secret-token' } },
    [PLAIN_TEXT]: { body: { requestNo: 'R-0001', orderData: 'I, {{idno}}, activate program trading ({{idno}})' } },
    [ACTIVATE]: { body: { message: 'ok' } },
  };
}

module.exports = {
  LOGIN_PRIMARY, LOGIN_SECONDARY, AGREEMENTS, MARKET_TIME, REALTIME_TOKEN, PLAIN_TEXT, ACTIVATE,
  accountInfos, schedule, loginRoutes, accountRoutes,
};
