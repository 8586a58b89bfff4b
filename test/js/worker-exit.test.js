'use strict';
// A worker blocked in a call does not hold the process: process.exit() and
// terminate() on the main thread end its transfer at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { freshDir } = require('../support/addon');
const { fixtureDir } = require('../support/certs');

test('a worker blocked on a silent broker ends when the main thread ends it', async (t) => {
  fixtureDir();  // made before the clock starts
  for (const mode of ['exit', 'terminate']) {
    await t.test(mode, () => {
      const start = Date.now();
      const child = spawnSync(process.execPath, [path.join(__dirname, '..', 'support', 'blocked-worker.js'), mode],
        { cwd: freshDir(), timeout: 20000, encoding: 'utf8' });
      assert.equal(child.signal, null, `still running after 20 s: ${child.stderr}`);
      assert.equal(child.status, 7, child.stderr);
      assert.ok(Date.now() - start < 15000, `${Date.now() - start} ms`);
    });
  }
});
