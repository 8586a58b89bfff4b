'use strict';
// A construct/collect loop under valgrind loses no memory. Skipped where valgrind is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { addonPath, freshDir } = require('../support/addon');

const haveValgrind = spawnSync('valgrind', ['--version']).status === 0;

test('CoreSdk construct/collect loop loses no memory', { skip: !haveValgrind && 'valgrind not installed', timeout: 240000 }, () => {
  const script = `
    const { CoreSdk, Stock } = require(${JSON.stringify(addonPath)});
    let kept;
    for (let i = 0; i < 200; i++) {
      const s = new CoreSdk('http://127.0.0.1:1');
      if (i === 100) kept = s.stock;
      s.accounting;
      new Stock();
    }
    for (let i = 0; i < 10; i++) global.gc();
    try { kept.getFilled({ account: '1' }); } catch (e) {}
  `;
  const r = spawnSync('valgrind', ['--leak-check=full', '--show-leak-kinds=definite,indirect',
    process.execPath, '--expose-gc', '-e', script], { cwd: freshDir(), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr.slice(-3000));
  assert.match(r.stderr, /definitely lost: 0 bytes in 0 blocks/);
  assert.match(r.stderr, /indirectly lost: 0 bytes in 0 blocks/);
  assert.doesNotMatch(r.stderr, /(at|by) 0x[0-9A-F]+: .*tellsar/);
});
