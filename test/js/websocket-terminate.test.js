'use strict';
// A worker whose CoreSdk has a backlog of notifications ends quickly when the
// main thread terminates it: the backlog is dropped, not worked through. What
// the ending costs is taken as the process's CPU time, which a loaded machine
// does not stretch as it stretches the time on the clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { WsPeer } = require('../support/ws-peer');
const notes = require('../support/notifications');
const { addonPath, freshDir } = require('../support/addon');
const { waitFor } = require('../support/wait');
const { lastRecords } = require('../support/log-watch');

process.chdir(freshDir());

const once = (emitter, event, pred = () => true) => new Promise((resolve) => {
  const on = (v) => {
    if (!pred(v)) return;
    emitter.off(event, on);
    resolve(v);
  };
  emitter.on(event, on);
});

test('terminating a worker with a backlog of notifications takes less than 1 s of CPU time', async () => {
  const peer = await WsPeer.start();
  try {
    // Each acknowledgement costs its callback 100 us: 200,000 of them are
    // 20 s of work, and taking them one by one even without calling the
    // callback (JavaScript stopped) costs seconds. The worker's thread is
    // held (as by a synchronous call) until the listener has logged the last
    // of them, so that the whole backlog is there when delivery begins and no
    // reading is left to add to the cost.
    const gate = new Int32Array(new SharedArrayBuffer(4));
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const { CoreSdk } = require(workerData.addon);
      const sdk = new CoreSdk(workerData.url);
      let delivered = 0;
      sdk.setOnOrder(() => {
        const until = process.hrtime.bigint() + 100000n;
        while (process.hrtime.bigint() < until);
        if (++delivered === 10) parentPort.postMessage('delivering');
      });
      sdk.connectWebsocket();
      parentPort.postMessage('connected');
      Atomics.wait(workerData.gate, 0, 0);
    `, { eval: true, workerData: { addon: addonPath, url: peer.url, gate } });
    const exited = once(worker, 'exit');
    await once(worker, 'message', (m) => m === 'connected');
    const delivering = once(worker, 'message', (m) => m === 'delivering');
    await peer.stream(notes.ack('B{i}'), 200000, 0);
    const last = `ws=${notes.ack('B199999')}`;
    await waitFor('the listener to have logged the backlog', () => lastRecords(process.cwd()).some((r) => r.endsWith(last)), 120000);
    Atomics.store(gate, 0, 1);
    Atomics.notify(gate, 0);
    await delivering;
    const start = process.cpuUsage();
    worker.terminate();
    await exited;
    const { user, system } = process.cpuUsage(start);
    const ms = (user + system) / 1000;
    assert.ok(ms < 1000, `the worker took ${Math.round(ms)} ms of CPU time to exit`);
  } finally {
    await peer.stop();
  }
});
