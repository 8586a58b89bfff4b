'use strict';
// A child Node.js process that prints one JSON line per event.
const { spawn } = require('node:child_process');

// Runs `script` with `args`; `onLine(line, lines)` sees each line as it
// comes (a promise it returns that rejects fails the run). Resolves with
// { lines, code, signal } once the child has exited and all it printed has
// been read ('close', not 'exit': under load the last lines may still be
// unread at the exit); rejects after `timeoutMs`, the child killed.
function runChildLines(script, args, { nodeArgs = [], env = {}, onLine = () => {}, onSpawn = () => {}, timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const p = spawn(process.execPath, [...nodeArgs, script, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
    onSpawn(p);
    const lines = [];
    let buf = '';
    p.stdout.on('data', (d) => {
      buf += d;
      for (let i; (i = buf.indexOf('\n')) >= 0;) {
        const line = JSON.parse(buf.slice(0, i));
        buf = buf.slice(i + 1);
        lines.push(line);
        Promise.resolve(onLine(line, lines)).catch(reject);
      }
    });
    const timer = setTimeout(() => {
      p.kill();
      reject(new Error(`the child did not exit in ${timeoutMs} ms: ${JSON.stringify(lines)}`));
    }, timeoutMs);
    p.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ lines, code, signal });
    });
  });
}

module.exports = { runChildLines };
