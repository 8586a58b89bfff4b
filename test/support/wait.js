'use strict';
// Waiting in tests: for a time, or until a condition holds.
const assert = require('node:assert/strict');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the first truthy value of `pred()` (which may be async),
// looked at every 10 ms; fails naming `what` after `ms`.
async function waitFor(what, pred, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await pred();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

module.exports = { sleep, waitFor };
