'use strict';
// What the library has logged so far to ./log/program.log.* of a directory,
// read a little at a time as the file grows: a test waits on it for what the
// library has read, not for a time it hopes is long enough.
const fs = require('node:fs');
const path = require('node:path');

const pause = new Int32Array(new SharedArrayBuffer(4));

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
    if (!fs.existsSync(this.logDir)) return this.records;
    const names = fs.readdirSync(this.logDir).filter((n) => n.startsWith('program.log.')).sort();
    const file = names.length ? path.join(this.logDir, names.at(-1)) : null;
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

module.exports = { LogWatch };
