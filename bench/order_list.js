'use strict';
// How fast a large order list reaches a program: a 10,000-record intraday
// order list read from its body and written as a JavaScript array, next to
// JSON.parse of the same body in the same process.
//
//   node bench/order_list.js [records] [rounds]
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure; the test
// probe module next to it carries the conversion.
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { addonPath } = require('../test/support/addon');

const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const records = Number(process.argv[2] || 10000);
const rounds = Number(process.argv[3] || 30);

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

const body = JSON.stringify({ intradayOrders: Array.from({ length: records }, (_, i) => record(i)) });
const mb = Buffer.byteLength(body) / 1e6;

// Same shape from both, or the comparison means nothing.
const ours = probe.intradayOrdersFromJson(body);
if (ours.length !== records || JSON.parse(body).intradayOrders.length !== records) throw new Error('length mismatch');

function median(fn) {
  for (let i = 0; i < 3; ++i) fn();  // warm-up
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

let sink = 0;
const tOurs = median(() => { sink += probe.intradayOrdersFromJson(body).length; });
const tRead = median(() => { sink += probe.intradayOrdersReadOnly(body); });
const tPeer = median(() => { sink += JSON.parse(body).intradayOrders.length; });

const line = (name, ms) => `${name.padEnd(34)} ${ms.toFixed(2).padStart(9)} ms  ${(mb / (ms / 1000)).toFixed(1).padStart(7)} MB/s`;
console.log(`order list: ${records} records, ${mb.toFixed(2)} MB, median of ${rounds} rounds (node ${process.version})`);
console.log(line('read + write JavaScript array', tOurs));
console.log(line('  of which the read alone', tRead));
console.log(line('JSON.parse (peer)', tPeer));
console.log(`ratio (peer time / our time): ${(tPeer / tOurs).toFixed(2)}`);
if (sink === 0) console.log('');
