'use strict';
// Order notifications from a local `ws` server to a JavaScript callback:
// acknowledgements per second for a burst, and the time from the server's
// send to the callback for a paced stream (median and 99th percentile), next
// to a plain `ws` client in JavaScript receiving the same stream in the same
// run. The server runs in a worker; the clients take turns on this thread as
// bench/rounds.js says (interleaved rounds, first client rotated, the log
// written out between turns; medians with their range, ratios round by round).
// Every message must arrive, in order, in every round. The plain client does
// what the library does per message short of its own duties (the log record
// written before each callback, enum codes given as names): it parses the
// whole message into an object with JSON.parse and calls a callback with it.
//
//   node --expose-gc bench/notifications.js [burst] [paced] [interval ms] [rounds]
const { WebSocket } = require('ws');
const { WsPeer } = require('../test/support/ws-peer');
const { loadInFreshDir } = require('../test/support/addon');
const R = require('./rounds');

const burst = Number(process.argv[2] || 20000);
const paced = Number(process.argv[3] || 2000);
const intervalMs = Number(process.argv[4] || 1);
const rounds = Number(process.argv[5] || 7);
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
  let ended;
  const end = new Promise((r) => { ended = r; });
  sdk.setOnOrder(pushTo(on));
  sdk.setOnDisconnected(() => ended());
  sdk.connectWebsocket();
  // Done once the end is reported, as the plain client's once it is closed.
  // (It refers to the CoreSdk, so that builds that let a connected one be
  // collected can be measured too.)
  return async () => { await peer.close(1000); await end; return sdk; };
};

const openWs = (peer) => (on) => new Promise((resolve) => {
  const ws = new WebSocket(`ws://127.0.0.1:${peer.port}/well-formed-order-reporter?access_token=`);
  ws.on('message', (data) => {
    const ack = JSON.parse(data.toString());
    on(ack.orderNo, ack.orderSeqNo);
  });
  ws.on('open', () => resolve(async () => { ws.close(); await new Promise((r) => ws.once('close', r)); }));
});

// One turn of a client: both phases, every message received in order.
async function turn(peer, name, open) {
  const r = await measure(peer, open);
  for (const [phase, count] of [['burst', burst], ['paced', paced]]) {
    if (r[phase].received !== count || !r[phase].inOrder) {
      console.error(`bench refused: ${name} got ${r[phase].received}/${count} of the ${phase}` +
        `${r[phase].inOrder ? '' : ', out of order'}`);
      process.exit(2);
    }
  }
  return { perSecond: r.burst.perSecond, medianMs: r.paced.medianMs, p99Ms: r.paced.p99Ms };
}

(async () => {
  const peer = await WsPeer.start();
  const [sdk, ws] = await R.interleave([
    { run: () => turn(peer, 'CoreSdk callback', openSdk(peer)) },
    { run: () => turn(peer, 'plain ws client', openWs(peer)) },
  ], { rounds, warmUp: 1 });
  console.log(`${rounds} rounds of ${burst} at once and ${paced} one every ${intervalMs} ms; median (min–max) over the ` +
    `rounds, first client rotated, ${R.between()} (node ${process.version})`);
  const row = (name, f) => [
    name.padEnd(16),
    `${R.show(R.figure(f, 'perSecond'), 0)}/s`.padStart(28),
    `${R.show(R.figure(f, 'medianMs'), 3)} ms`.padStart(26),
    `${R.show(R.figure(f, 'p99Ms'), 3)} ms`.padStart(26),
  ].join(' ');
  console.log(`${'client'.padEnd(16)} ${'burst rate'.padStart(28)} ${'paced median'.padStart(26)} ${'paced p99'.padStart(26)}`);
  console.log(row('CoreSdk callback', sdk));
  console.log(row('plain ws client', ws));
  console.log('CoreSdk against plain ws, round by round:' +
    ` rate ${R.show(R.paired(sdk, ws, (a, b) => a.perSecond / b.perSecond))}x,` +
    ` p99 ${R.show(R.paired(sdk, ws, (a, b) => a.p99Ms / b.p99Ms))}x,` +
    ` median ${R.show(R.paired(sdk, ws, (a, b) => a.medianMs - b.medianMs), 3)} ms more`);
  console.log(`load average: ${R.loadAverage()}`);
  await peer.stop();
  process.exit(0);
})();
