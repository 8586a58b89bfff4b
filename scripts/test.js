'use strict';
// The C++ unit tests (ctest), then the JavaScript tests (node --test).
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.TELLSAR_BUILD_DIR || path.join(root, 'build');
const jobs = String(require('./jobs'));

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, ...opts });
  return r.status === 0;
}

let ok = run('ctest', ['--test-dir', buildDir, '--output-on-failure', '-j', jobs]);
const jsDir = path.join(root, 'test', 'js');
const files = fs.readdirSync(jsDir).filter((f) => f.endsWith('.test.js')).map((f) => path.join('test', 'js', f));
ok = run(process.execPath, ['--expose-gc', '--test', '--test-concurrency=4', ...files]) && ok;
process.exit(ok ? 0 : 1);
