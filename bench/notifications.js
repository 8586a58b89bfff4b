'use strict';
// Order notifications from a local `ws` server to a JavaScript callback:
// acknowledgements per second for a burst, and the time from the server's
// send to the callback for a paced stream (median and 99th percentile), next
// to a plain `ws` client in JavaScript receiving the same stream in the same
// run. The server runs in a worker; the clients take turns on this thread,
// round after round (the first client alternating), and each figure is the
// median over the rounds, so that a spell of load on a shared machine does
// not decide the comparison.
//
//   node bench/notifications.js [burst] [paced] [interval ms] [rounds]
const { WebSocket } = require('ws');
const { WsPeer } = require('../test/support/ws-peer');
const { loadInFreshDir } = require('../test/support/addon');

const burst = Number(process.argv[2] || 20000);
const paced = Number(process.argv[3] || 2000);
const intervalMs = Number(process.argv[4] || 1);
const rounds = Number(process.argv[5] || 5);
const { sdk: { CoreSdk } } = loadInFreshDir();

const template = JSON.stringify({
  workDate: '20240102', orderDateTime: '20240102090001123', orgRequestNo: 'R0', sysCode: '4Z', requestNo: 'R1',
  isPreOrder: false, orgPreOrderNo: '', priceType: 0, orderPrice: 512.5, orgQty: 1000, celQty: 0, canCancel: true,
  errCode: null, errMsg: '', act: 'N', beforeQty: 0, afterQty: 1000, lineNo: '1', kind: 'ACK', account: '9801234',
  orderNo: '{i}', orgSysCode: '4Z', symbol: '2330', symbolName: 'TSMC', boardLot: 1000, marketType: 1,
  buySell: 'B', orderType: '0', filledQty: 0, orderSeqNo: '{t}',
});

const now = () => process.hrtime.bigint();
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

// One client kind: `open(onNotification)` connects and resolves with a closer;
// onNotification gets (orderNo, sentNs).
async function measure(peer, open, phases = [['burst', burst, 0], ['paced', paced, intervalMs]]) {
  const result = {};
  for (const [phase, count, interval] of phases) {
    let got = 0;
    let last = 0n;
    let inOrder = true;
    const latencies = [];
    let done;
    const finished = new Promise((r) => { done = r; });
    const close = await open((orderNo, sent) => {
      const t = now();
      last = t;
      if (Number(orderNo) !== got) inOrder = false;
      latencies.push(Number(t - BigInt(sent)) / 1e6);
      if (++got === count) done();
    });
    let start = now();
    const writtenAt = await peer.stream(template, count, interval);
    // A burst is timed from the server's one write of all its frames.
    if (typeof writtenAt === 'bigint') start = writtenAt;
    await Promise.race([finished, new Promise((r) => setTimeout(r, 30000))]);
    await close();
    latencies.sort((a, b) => a - b);
    result[phase] = {
      received: got, inOrder,
      perSecond: Math.round(count / (Number(last - start) / 1e9)),
      medianMs: pct(latencies, 50), p99Ms: pct(latencies, 99),
    };
  }
  return result;
}

const pushTo = (f) => (err, ack) => f(ack.orderNo, ack.orderSeqNo);

const openSdk = (peer) => async (on) => {
  const sdk = new CoreSdk(peer.url);
  sdk.setOnOrder(pushTo(on));
  sdk.connectWebsocket();
  // The closer holds the CoreSdk: a collected one ends its connection.
  return async () => { await peer.close(1000); return sdk; };
};

const openWs = (peer) => (on) => new Promise((resolve) => {
  const ws = new WebSocket(`ws://127.0.0.1:${peer.port}/well-formed-order-reporter?access_token=`);
  ws.on('message', (data) => {
    const ack = JSON.parse(data.toString());
    on(ack.orderNo, ack.orderSeqNo);
  });
  ws.on('open', () => resolve(async () => { ws.close(); await new Promise((r) => ws.once('close', r)); }));
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The rounds of one client summed up: medians, and every message counted.
function summary(results) {
  return {
    perSecond: median(results.map((r) => r.burst.perSecond)),
    burstReceived: results.reduce((n, r) => n + r.burst.received, 0),
    inOrder: results.every((r) => r.burst.inOrder && r.paced.inOrder),
    medianMs: median(results.map((r) => r.paced.medianMs)),
    p99Ms: median(results.map((r) => r.paced.p99Ms)),
    pacedReceived: results.reduce((n, r) => n + r.paced.received, 0),
  };
}

(async () => {
  const peer = await WsPeer.start();
  // Both clients and the server warmed up first, so that neither side's
  // first run pays for the other's compilation.
  const warmUp = [['burst', 5000, 0]];
  await measure(peer, openSdk(peer), warmUp);
  await measure(peer, openWs(peer), warmUp);
  const sdkRounds = [];
  const wsRounds = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) {
      sdkRounds.push(await measure(peer, openSdk(peer)));
      wsRounds.push(await measure(peer, openWs(peer)));
    } else {
      wsRounds.push(await measure(peer, openWs(peer)));
      sdkRounds.push(await measure(peer, openSdk(peer)));
    }
  }
  const row = (name, r) => [
    name.padEnd(16),
    `${r.perSecond}/s`.padStart(12),
    `${r.burstReceived}/${burst * rounds}${r.inOrder ? '' : ' out of order'}`.padStart(16),
    `${r.medianMs.toFixed(3)} ms`.padStart(12), `${r.p99Ms.toFixed(3)} ms`.padStart(12),
    `${r.pacedReceived}/${paced * rounds}`.padStart(12),
  ].join(' ');
  console.log(`${rounds} rounds of ${burst} at once and ${paced} one every ${intervalMs} ms; medians over the rounds`);
  console.log(`${'client'.padEnd(16)} ${'burst rate'.padStart(12)} ${'received'.padStart(16)} ${'median'.padStart(12)} ${'p99'.padStart(12)} ${'received'.padStart(12)}`);
  const sdk = summary(sdkRounds);
  const ws = summary(wsRounds);
  console.log(row('CoreSdk callback', sdk));
  console.log(row('plain ws client', ws));
  const ratios = sdkRounds.map((r, i) => r.burst.perSecond / wsRounds[i].burst.perSecond);
  console.log(`rate ratio (CoreSdk / plain ws): ${(sdk.perSecond / ws.perSecond).toFixed(2)}` +
    ` (round by round ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})`);
  await peer.stop();
  process.exit(0);
})();
