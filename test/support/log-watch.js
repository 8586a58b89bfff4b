'use strict';
// What the library has logged so far to ./log/program.log.* of a directory,
// read a little at a time as the file grows: a test waits on it for what the
// library has read, not for a time it hopes is long enough.
const fs = require('node:fs');
const path = require('node:path');

const pause = new Int32Array(new SharedArrayBuffer(4));

// The newest program.log.* in `logDir`, or null.
function latestLog(logDir) {
  if (!fs.existsSync(logDir)) return null;
  const name = fs.readdirSync(logDir).filter((n) => n.startsWith('program.log.')).sort().at(-1);
  return name ? path.join(logDir, name) : null;
}

// The whole records in the last 64 KB of the program log of `dir`, decoded:
// the log of a long backlog is too large to read whole while waiting.
function lastRecords(dir) {
  const file = latestLog(path.join(dir, 'log'));
  if (!file) return [];
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    const tail = Buffer.alloc(Math.min(size, 64 * 1024));
    fs.readSync(fd, tail, 0, tail.length, size - tail.length);
    // The first line may be cut by the start of the tail, the last by a write under way.
    return tail.toString('latin1').split('\n').slice(1, -1).map((l) => Buffer.from(l, 'base64').toString('utf8'));
  } finally {
    fs.closeSync(fd);
  }
}

class LogWatch {
  constructor(dir) {
    this.logDir = path.join(dir, 'log');
    this.file = null;
    this.offset = 0;
    this.rest = '';
    this.records = [];
    this.counts = new Map();  // text -> { seen, count }
  }

  // The records added since the last look, decoded, appended to `records`.
  poll() {
    const file = latestLog(this.logDir);
    if (file !== this.file) {
      this.file = file;
      this.offset = 0;
      this.rest = '';
    }
    if (!file) return this.records;
    const fd = fs.openSync(file, 'r');
    try {
      const chunk = Buffer.alloc(1 << 20);
      for (let n; (n = fs.readSync(fd, chunk, 0, chunk.length, this.offset)) > 0;) {
        this.offset += n;
        const lines = (this.rest + chunk.toString('latin1', 0, n)).split('\n');
        this.rest = lines.pop();
        for (const line of lines) if (line) this.records.push(Buffer.from(line, 'base64').toString('utf8'));
      }
    } finally {
      fs.closeSync(fd);
    }
    return this.records;
  }

  // How many "ws=" records hold `text`.
  countRead(text) {
    const records = this.poll();
    const c = this.counts.get(text) || { seen: 0, count: 0 };
    for (; c.seen < records.length; c.seen += 1) {
      const r = records[c.seen];
      if (r.includes('] ws=') && r.includes(text)) c.count += 1;
    }
    this.counts.set(text, c);
    return c.count;
  }

  // Blocks this thread, as a slow synchronous call does, until `pred()`
  // holds; fails naming `what` after `ms`.
  blockUntil(what, pred, ms = 20000) {
    const end = Date.now() + ms;
    while (!pred()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      Atomics.wait(pause, 0, 0, 5);
    }
  }
}

module.exports = { LogWatch, lastRecords };
