'use strict';
// An example session against the simulated broker (which runs in a worker
// thread, since every SDK method blocks this one).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Broker } = require('../test/support/broker');
const { customer } = require('../test/support/certs');
const scenarios = require('../test/support/scenarios');
const stockScenarios = require('../test/support/stock_scenarios');
const statementAnswers = require('../test/support/statement_answers');
const accountingAnswers = require('../test/support/accounting');
const orderScenarios = require('../test/support/order_scenarios');

const sdkModule = require('..');
const { CoreSdk, PelmoraRealtime } = sdkModule;

function attempt(label, fn) {
  try {
    const result = fn();
    console.log(`${label}:`, result);
    return result;
  } catch (e) {
    console.log(`${label}: refused (${e.code}) ${e.message}`);
    return undefined;
  }
}

async function main() {
  // Logs go to ./log of the working directory; keep the demo's in a scratch one.
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tellsar-demo-'));
  process.chdir(workDir);

  const broker = await Broker.start();
  try {
    const sdk = new CoreSdk(broker.url);
    console.log('CoreSdk created against', broker.url);

    const realtime = new PelmoraRealtime();
    console.log('market data REST endpoint:', realtime.realtimeRestUrl);
    console.log('market data WebSocket endpoint:', realtime.realtimeWsNormalUrl);

    const account = { branchName: 'Taipei', account: '9801234', name: 'Demo Customer' };
    attempt('market time before login', () => sdk.getMarketTime(account, '2024-05-01'));

    await broker.script({
      ...scenarios.loginRoutes(), ...scenarios.accountRoutes(), ...stockScenarios.stockRoutes(),
      ...orderScenarios.orderRoutes(), ...accountingAnswers.accountingRoutes(),
    });
    const accounts = attempt('login', () =>
      sdk.login(customer.nationalId, 'demo-password', customer.file3des(), customer.password3des));
    attempt('market time', () => sdk.getMarketTime(accounts[0], '2024-05-01'));
    attempt('real-time token', () => sdk.getRealtimeToken(accounts[0]));
    attempt('market time for an account without the agreement', () => sdk.getMarketTime(accounts[1], '2024-05-01'));
    attempt('register API authorization', () => sdk.registerApiAuth(accounts[1]));

    const { stock } = sdk;
    const { QueryType } = sdkModule;
    attempt("today's cancelable orders of 2330", () => stock.getOrderResults(accounts[0], QueryType.Cancelable, '2330'));
    attempt("today's fills", () => stock.getFilled(accounts[0]));
    attempt('attention stocks', () => stock.queryAttentionStock(accounts[0]));
    attempt('margin and short-sale quota of 2330', () => stock.marginQuota(accounts[0], '2330', '0'));
    attempt('place a limit order', () => stock.placeOrder(accounts[0], orderScenarios.order2330));
    attempt('place an odd lot of 1500 shares', () =>
      stock.placeOrder(accounts[0], { ...orderScenarios.order2330, marketType: 'Odd', quantity: 1500 }));
    attempt('change its price', () => stock.modifyPrice(accounts[0], orderScenarios.record2330, '581', 'Limit'));
    attempt('change its quantity', () => stock.modifyVolume(accounts[0], orderScenarios.record2330, 2000));

    // Period reports: each result mirrors the broker's answer, texts unchanged.
    await broker.route(statementAnswers.statementRoutes());
    const accounting = sdk.accounting;
    const outline = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) =>
      [k, Array.isArray(v) ? `[${v.length} entries]` : typeof v === 'object' ? `{${Object.keys(v).length} fields}` : v]));
    attempt('statement', () => outline(accounting.accountStatment(accounts[0], '20240401', '20240430')));
    attempt('realized profit and loss of 2330', () =>
      outline(accounting.realizedProfitAndLoses(accounts[0], '20240401', '20240430', '2330')));
    attempt('settlement history', () => outline(accounting.historySettlement(accounts[0], '20240401', '20240430')));
    attempt("today's settlement", () => outline(accounting.todaySettlement(accounts[0])));
    attempt("today's settlement for an account without the agreement", () => accounting.todaySettlement(accounts[1]));

    attempt('quick profit and loss', () => accounting.accountTotalPnl(accounts[0]));
    const held = attempt('positions', () => accounting.inventories(accounts[0]));
    if (held) {
      const [first] = held.positionSummaries;
      console.log(`  ${held.positionSummaries.length} holdings; ${first.symbol} (${first.buySell}) has ` +
        `${first.positionDetails.length} detail rows`);
    }
    attempt("today's quantities of 2330", () => accounting.todayTradeSummary(accounts[0], '2330'));
    attempt('passbook balances', () => accounting.bankBalance(accounts[0]));
    attempt('bank balance', () => accounting.zazevoBalance(accounts[0]));
    attempt('positions for an account without the agreement', () => accounting.inventories(accounts[1]));

    console.log('log files:', fs.readdirSync(path.join(workDir, 'log')).sort().join(', '));
  } finally {
    await broker.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
