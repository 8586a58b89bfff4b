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
//    each is given the body as it holds it once read: the library as bytes
//    (a Buffer, read where it lies, as it reads what its HTTP client holds),
//    JSON.parse as a string (as fetch gives it);
//    each size measured as bench/rounds.js says (interleaved rounds, first
//    contender rotated, garbage collected between turns; medians with their
//    range), and the objects checked to be the ones the body describes first.
//    A turn reads the body as many times as it takes to read 10,000 elements
//    or more (once from 10,000 up), so that a short list's figure is what its
//    elements cost, not the wake-up of one call of a fraction of a millisecond
//    after the pause between turns.
// 2. Peak memory of one read of the largest of each: each contender once in a
//    child process of its own, which reads the body from a file (bytes for
//    the library, a string for JSON.parse, as above), so that no garbage of
//    building it is there for the read to fill; the peak resident size is
//    reset (/proc/self/clear_refs) once the garbage is collected, and the
//    figure is the peak afterwards less the size then, with the result still
//    held.
//
// TELLSAR_SDK_ADDON points at the addon of the build to measure.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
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
    ours: (bytes) => probe().intradayOrdersFromJson(bytes),
    peer: (body) => JSON.parse(body).intradayOrders,
    check: (body) => checkSame(probe().intradayOrdersFromJson(body), JSON.parse(body).intradayOrders, 'orders'),
  },
  holdings: {
    sizes: [200, 2000, 20000],
    body: (n) => JSON.stringify(A.positions(n, 2)),
    ours: (bytes) => probe().positionsFromJson(bytes),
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

// In the child: one read by `who` of the body in `file`, its peak in kB printed.
function peakChild(kind, file, who) {
  const list = LISTS[kind];
  const load = (text) => (who === 'ours' ? Buffer.from(text) : text);
  list[who](load(list.body(1)));  // the probe loaded and its builders compiled
  let body = who === 'ours' ? fs.readFileSync(file) : fs.readFileSync(file, 'utf8');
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
      const bytes = Buffer.from(body);
      list.check(body);
      const reps = Math.ceil(10000 / n);
      let sink = 0;
      const figures = await R.interleave([
        { run: () => { for (let k = 0; k < reps; ++k) sink += list.ours(bytes) ? 1 : 0; } },
        { run: () => { for (let k = 0; k < reps; ++k) sink += list.peer(body) ? 1 : 0; } },
      ], { rounds, warmUp: 2 });
      const us = (f) => R.figure(f, 'ms');
      const each = 1000 / (n * reps);
      const per = (r) => `${R.show({ median: r.median * each, min: r.min * each, max: r.max * each }, 3)}`;
      console.log(`${kind} ${String(n).padStart(6)} (${(Buffer.byteLength(body) / 1e6).toFixed(2)} MB, ${reps} a turn): ` +
        `${per(us(figures[0]))} µs each, JSON.parse ${per(us(figures[1]))} µs each; ` +
        `${R.show(R.paired(figures[0], figures[1], (o, p) => p.ms / o.ms))}x the peer's speed` +
        `${sink ? '' : ' '}; load average ${R.loadAverage()}`);
    }
  }
}

function peaks() {
  for (const [kind, list] of Object.entries(LISTS)) {
    const n = list.sizes[list.sizes.length - 1];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tellsar-peak-'));
    const file = path.join(dir, 'body.json');
    fs.writeFileSync(file, list.body(n));
    const kbOf = (who) => {
      const r = spawnSync(process.execPath, ['--expose-gc', __filename, '--peak', kind, file, who],
        { encoding: 'utf8', env: process.env });
      if (r.status !== 0) throw new Error(r.stderr);
      return JSON.parse(r.stdout).kb;
    };
    let ours, peer;
    try {
      ours = kbOf('ours');
      peer = kbOf('peer');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    console.log(`peak memory of one read, ${kind} ${n}: ${(ours / 1024).toFixed(1)} MB, JSON.parse ` +
      `${(peer / 1024).toFixed(1)} MB (${(ours / peer).toFixed(2)}x)`);
  }
}

if (process.argv[2] === '--peak') {
  peakChild(process.argv[3], process.argv[4], process.argv[5]);
} else {
  (async () => {
    const rounds = Number(process.argv[2] || 7);
    console.log(`list scaling: median (min–max) of ${rounds} interleaved rounds, first contender rotated, ` +
      `${R.between()} (node ${process.version}); load average ${R.loadAverage()}`);
    await perElement(rounds);
    peaks();
  })();
}
