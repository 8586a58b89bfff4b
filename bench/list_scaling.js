'use strict';
// What one element of a large list costs as the list grows, and the memory a
// list read takes at its peak, next to JSON.parse of the same body.
//
//   node --expose-gc bench/list_scaling.js [rounds]
//
// 1. Per element, in memory (the body already read): the intraday order
//    answer at 100, 1,000, 10,000 and 100,000 orders, and the positions
//    answer at 200, 2,000 and 20,000 holdings of 2 detail rows each, read into
//    JavaScript objects through the test probe module against JSON.parse;
//    each size measured as bench/rounds.js says (interleaved rounds, first
//    contender rotated, garbage collected between turns; medians with their
//    range), and the objects checked to be the ones the body describes first.
// 2. Peak memory of one read of the largest of each: each contender once in a
//    child process of its own; the peak resident size is reset
//    (/proc/self/clear_refs) once the body is built and the garbage collected,
//    and the figure is the peak afterwards less the size then, with the
//    result still held.
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addonPath } = require('../test/support/addon');
const A = require('../test/support/accounting');
const R = require('./rounds');
const { record, checkSame } = require('./order_rows');

const probe = () => require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const LISTS = {
  orders: {
    sizes: [100, 1000, 10000, 100000],
    body: (n) => JSON.stringify({ intradayOrders: Array.from({ length: n }, (_, i) => record(i)) }),
    ours: (body) => probe().intradayOrdersFromJson(body),
    peer: (body) => JSON.parse(body).intradayOrders,
    check: (body) => checkSame(probe().intradayOrdersFromJson(body), JSON.parse(body).intradayOrders, 'orders'),
  },
  holdings: {
    sizes: [200, 2000, 20000],
    body: (n) => JSON.stringify(A.positions(n, 2)),
    ours: (body) => probe().positionsFromJson(body),
    peer: (body) => JSON.parse(body),
    check: (body) => {
      const side = { B: 'Buy', S: 'Sell' };
      const expected = JSON.parse(body);
      for (const s of expected.positionSummaries) {
        s.buySell = side[s.buySell];
        for (const d of s.positionDetails) d.buySell = side[d.buySell];
      }
      assert.deepStrictEqual(probe().positionsFromJson(body), expected);
    },
  },
};


function status(key) {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith(`${key}:`));
  return Number(line.split(/\s+/)[1]);  // kB
}

// In the child: one read by `who`, its peak in kB printed.
function peakChild(kind, n, who) {
  const list = LISTS[kind];
  let body = list.body(n);
  list[who](list.body(1));  // the probe loaded and its builders compiled
  global.gc();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const base = status('VmRSS');
  const result = list[who](body);
  const peak = status('VmHWM');
  body = result;
  console.log(JSON.stringify({ kb: peak - base }));
}

async function perElement(rounds) {
  for (const [kind, list] of Object.entries(LISTS)) {
    for (const n of list.sizes) {
      const body = list.body(n);
      list.check(body);
      let sink = 0;
      const figures = await R.interleave([
        { run: () => { sink += list.ours(body) ? 1 : 0; } },
        { run: () => { sink += list.peer(body) ? 1 : 0; } },
      ], { rounds, warmUp: 2 });
      const us = (f) => R.figure(f, 'ms');
      const per = (r) => `${R.show({ median: r.median * 1000 / n, min: r.min * 1000 / n, max: r.max * 1000 / n }, 3)}`;
      console.log(`${kind} ${String(n).padStart(6)} (${(Buffer.byteLength(body) / 1e6).toFixed(2)} MB): ` +
        `${per(us(figures[0]))} µs each, JSON.parse ${per(us(figures[1]))} µs each; ` +
        `${R.show(R.paired(figures[0], figures[1], (o, p) => p.ms / o.ms))}x the peer's speed` +
        `${sink ? '' : ' '}; load average ${R.loadAverage()}`);
    }
  }
}

function peaks() {
  for (const [kind, list] of Object.entries(LISTS)) {
    const n = list.sizes[list.sizes.length - 1];
    const kbOf = (who) => {
      const r = spawnSync(process.execPath, ['--expose-gc', __filename, '--peak', kind, String(n), who],
        { encoding: 'utf8', env: process.env });
      if (r.status !== 0) throw new Error(r.stderr);
      return JSON.parse(r.stdout).kb;
    };
    const ours = kbOf('ours'), peer = kbOf('peer');
    console.log(`peak memory of one read, ${kind} ${n}: ${(ours / 1024).toFixed(1)} MB, JSON.parse ` +
      `${(peer / 1024).toFixed(1)} MB (${(ours / peer).toFixed(2)}x)`);
  }
}

if (process.argv[2] === '--peak') {
  peakChild(process.argv[3], Number(process.argv[4]), process.argv[5]);
} else {
  (async () => {
    const rounds = Number(process.argv[2] || 7);
    console.log(`list scaling: median (min–max) of ${rounds} interleaved rounds, first contender rotated, ` +
      `${R.between()} (node ${process.version}); load average ${R.loadAverage()}`);
    await perElement(rounds);
    peaks();
  })();
}
