'use strict';
// How every JavaScript benchmark here measures (as bench/rounds.h does for
// the C++ ones). Contenders run in interleaved rounds, each round one turn
// each, the one going first rotating from round to round; before each turn
// the work the previous one left behind is finished: the records queued for
// the log thread are written, and (under --expose-gc) the garbage collected.
// A figure is the median over the rounds with its range; a ratio is taken
// round by round and given the same way. Contenders are checked to give the
// same results by each bench before anything is timed.
const fs = require('node:fs');
const { performance } = require('node:perf_hooks');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The log thread's state and CPU time (ns), or null once it is gone.
function threadState(tid) {
  try {
    const stat = fs.readFileSync(`/proc/self/task/${tid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    const ran = fs.readFileSync(`/proc/self/task/${tid}/schedstat`, 'utf8').split(' ')[0];
    return { state, ran };
  } catch {
    return null;
  }
}

function logThreads() {
  const tids = [];
  for (const tid of fs.readdirSync('/proc/self/task')) {
    try {
      if (fs.readFileSync(`/proc/self/task/${tid}/comm`, 'utf8').trim() === 'tellsar_log') tids.push(tid);
    } catch { /* gone */ }
  }
  return tids;
}

// Waits until the log thread has written what was handed to it. The addon
// offers JavaScript no way to flush its log, so the thread is watched: it is
// done once it sleeps (waiting for records: a woken thread shows as running
// at once) and has not run for a while.
async function drainLog(timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (const tid of logThreads()) {
    let last = null;
    for (;;) {
      const now = threadState(tid);
      if (!now) break;
      if (last && now.state === 'S' && last.state === 'S' && now.ran === last.ran) break;
      if (Date.now() > end) throw new Error('the log thread did not settle');
      last = now;
      await sleep(2);
    }
  }
}

async function settle() {
  await drainLog();
  if (global.gc) global.gc();
}

// Runs `contenders` ({ name, run }) for `rounds` rounds after `warmUp` more.
// `run` may be async and may return figures of its own (an object of
// numbers); each turn's figures are those plus `ms`, its duration. Gives each
// contender's figures, round by round.
async function interleave(contenders, { rounds, warmUp = 2 }) {
  const figures = contenders.map(() => []);
  for (let r = -warmUp; r < rounds; ++r) {
    const first = ((r % contenders.length) + contenders.length) % contenders.length;
    for (let k = 0; k < contenders.length; ++k) {
      const i = (first + k) % contenders.length;
      await settle();
      const t0 = performance.now();
      const own = await contenders[i].run();
      const ms = performance.now() - t0;
      if (r >= 0) figures[i].push({ ...(typeof own === 'object' && own ? own : {}), ms });
    }
  }
  await settle();
  return figures;
}

function range(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  const median = n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  return { median, min: s[0], max: s[n - 1] };
}

// "12.34 (11.90–13.20)" with `digits` decimals.
const show = (r, digits = 2) => `${r.median.toFixed(digits)} (${r.min.toFixed(digits)}–${r.max.toFixed(digits)})`;

// The range of one figure of a contender's rounds.
const figure = (rounds, key) => range(rounds.map((f) => f[key]));

// The range of f(ours[k], peer[k]) over the rounds k.
const paired = (ours, peer, f) => range(ours.map((o, k) => f(o, peer[k])));

const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Each contender's time with its range (and rate, given the MB handled per
// turn), then each one's speed against the last, the peer, round by round.
function report(title, names, figures, mb = 0) {
  console.log(title);
  const width = Math.max(...names.map((n) => n.length));
  figures.forEach((f, i) => {
    const t = figure(f, 'ms');
    const rate = mb ? ` ${(mb / (t.median / 1000)).toFixed(0).padStart(6)} MB/s` : '';
    console.log(`  ${names[i].padEnd(width)} ${show(t).padStart(28)} ms${rate}`);
  });
  const peer = figures[figures.length - 1];
  for (let i = 0; i + 1 < figures.length; ++i) {
    console.log(`  ${names[i].trim()}: ${show(paired(figures[i], peer, (o, p) => p.ms / o.ms))}x the peer's speed`);
  }
  console.log(`  load average: ${loadAverage()}`);
}

// How the turns are separated, for the heading of the figures.
const between = () => `the log written out${global.gc ? ' and the garbage collected' : ' (garbage left: run with --expose-gc)'} between turns`;

module.exports = { interleave, settle, drainLog, range, show, figure, paired, report, loadAverage, between };
