'use strict';
// apt-get, run once no other process holds the Debian package locks it needs:
// a fresh machine often runs its own updates at boot, and apt-get then fails
// at once. The wait is bounded; past it apt-get runs anyway and reports.
// (apt-get's DPkg::Lock::Timeout does not cover the lists lock of an update.)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');

const lists = '/var/lib/apt/lists/lock';
const dpkg = ['/var/lib/dpkg/lock-frontend', '/var/lib/dpkg/lock', '/var/cache/apt/archives/lock'];
const defaultWaitMs = 5 * 60 * 1000;

function sleep(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// The holders of the given lock files, as apt takes them (fcntl locks, listed
// in /proc/locks): [{ path, pid, name }], pid -1 when the lock does not say
// whose it is. Files are matched by inode alone: on an overlay the device that
// stat shows is not the one the lock is listed under.
function lockHolders(paths) {
  let table;
  try {
    table = fs.readFileSync('/proc/locks', 'utf8');
  } catch {
    return [];
  }
  const files = new Map();
  for (const p of paths) {
    try {
      files.set(String(fs.statSync(p).ino), p);
    } catch {
      // no such lock file: nobody holds it
    }
  }
  const holders = [];
  for (const line of table.split('\n')) {
    // "1: POSIX  ADVISORY  WRITE 1234 fe:00:405102 0 EOF"; a waiter's line has "->".
    const f = line.trim().split(/\s+/);
    if (f.length < 6 || f[1] === '->' || (f[1] !== 'POSIX' && f[1] !== 'OFDLCK')) continue;
    const p = files.get(f[5].split(':').pop());
    if (p === undefined) continue;
    const pid = Number(f[4]);
    if (pid === process.pid) continue;
    holders.push({ path: p, pid, name: pid > 0 ? processName(pid) : '' });
  }
  return holders;
}

function duration(ms) {
  return ms >= 60000 && ms % 60000 === 0 ? `${ms / 60000} minutes` : `${Math.ceil(ms / 1000)} s`;
}

function describe(h) {
  if (h.pid <= 0) return `another process (holding ${h.path})`;
  return `process ${h.pid}${h.name ? ` (${h.name})` : ''} (holding ${h.path})`;
}

// Runs `apt-get ...args` with the output inherited and returns its exit status.
// `locks` are the lock files to wait for: by default those that an update or
// any other command takes.
function aptGet(args, { env = process.env, locks, waitMs = defaultWaitMs, pollMs = 1000, log = console.log } = {}) {
  const needed = locks || (args.includes('update') ? [lists] : dpkg);
  const deadline = Date.now() + waitMs;
  let told = '';
  for (;;) {
    const holders = lockHolders(needed);
    if (holders.length && Date.now() < deadline) {
      const who = holders.map(describe).join(', ');
      if (who !== told) {
        log(`setup: waiting for ${who}, at most ${duration(waitMs)} in all`);
        told = who;
      }
      sleep(pollMs);
      continue;
    }
    if (holders.length) log(`setup: still held after ${duration(waitMs)}; running apt-get anyway`);
    const r = spawnSync('apt-get', args, { stdio: 'inherit', env });
    const status = r.status === null ? 1 : r.status;
    // A lock taken between the look and apt-get's own attempt: wait again.
    if (status !== 0 && Date.now() < deadline && lockHolders(needed).length) continue;
    return status;
  }
}

module.exports = { aptGet };
