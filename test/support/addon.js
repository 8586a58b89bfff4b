'use strict';
// The addon under test, and a scratch working directory per test process so
// that ./log of one test never mixes with another's.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const addonPath = process.env.TELLSAR_SDK_ADDON || path.join(root, 'build', 'tellsar_sdk.node');

function freshDir(prefix = 'tellsar-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Moves this process into a fresh directory and loads the addon there.
function loadInFreshDir() {
  const dir = freshDir();
  process.chdir(dir);
  return { sdk: require(addonPath), dir };
}

function decodeProgramLog(dir) {
  const logDir = path.join(dir, 'log');
  const lines = [];
  for (const f of fs.readdirSync(logDir).filter((n) => n.startsWith('program.log.')).sort()) {
    for (const line of fs.readFileSync(path.join(logDir, f), 'utf8').split('\n')) {
      if (line) lines.push(Buffer.from(line, 'base64').toString('utf8'));
    }
  }
  return lines;
}

// Full collections with a turn of the event loop after each (finalizers run
// there); needs --expose-gc.
async function collectGarbage(rounds = 10) {
  for (let i = 0; i < rounds; i++) {
    global.gc();
    await new Promise((r) => setImmediate(r));
  }
}

module.exports = { root, addonPath, freshDir, loadInFreshDir, decodeProgramLog, collectGarbage };
