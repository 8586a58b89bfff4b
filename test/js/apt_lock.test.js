'use strict';
// The set-up's apt-get waits, saying for whom, while another process holds a
// Debian package lock, and gives up after its bound. The locks are held here
// by a small python3 process with fcntl, as apt-get itself takes them; the
// commands run change nothing (an install of no package, an update of no
// source into a lists folder of the test's own).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { aptGet } = require('../../scripts/apt');

const usable = process.getuid && process.getuid() === 0 && spawnSync('apt-get', ['--version']).status === 0;

// The holder keeps the locks until it gets SIGUSR1 (blocked first, so that
// one sent early is not lost), then 1 s more: an apt-get run without waiting
// would meet them. A lock another process holds (the machine's own apt, or
// another run of this test) is waited for, up to 5 minutes.
const holderCode = `
import fcntl, os, signal, sys, time
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
fds = [os.open(p, os.O_RDWR | os.O_CREAT, 0o640) for p in sys.argv[1:]]
until = time.monotonic() + 300
for fd in fds:
    while True:
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except (BlockingIOError, PermissionError):
            if time.monotonic() > until:
                raise
            time.sleep(0.05)
print("held", flush=True)
signal.sigwait({signal.SIGUSR1})
time.sleep(1)
`;

// Resolves once the locks are held; `release()` lets them go (1 s later),
// `done` resolves when the holder has ended.
function holdLocks(paths) {
  const child = spawn('python3', ['-c', holderCode, ...paths],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const done = new Promise((resolve) => child.on('exit', resolve));
  const release = () => process.kill(child.pid, 'SIGUSR1');
  return new Promise((resolve, reject) => {
    child.stdout.once('data', () => resolve({ pid: child.pid, child, done, release }));
    child.on('exit', (code) => reject(new Error(`the lock holder ended first (${code})`)));
  });
}

const install = { args: ['install', '-y', '-qq'], env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } };

function privateUpdate(dir) {
  fs.mkdirSync(path.join(dir, 'lists', 'partial'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'parts'));
  fs.writeFileSync(path.join(dir, 'sources.list'), '');
  return {
    args: ['update', '-qq', '-o', `Dir::State::Lists=${dir}/lists`, '-o', `Dir::Etc::SourceList=${dir}/sources.list`,
      '-o', `Dir::Etc::SourceParts=${dir}/parts`, '-o', `Dir::Cache=${dir}/cache`],
    lock: path.join(dir, 'lists', 'lock'),
  };
}

const skip = !usable && 'needs root and apt-get';

test('apt-get waits while another process holds the lock it needs, saying for whom', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'apt-lock-'));
  const update = privateUpdate(dir);
  const cases = [
    { name: 'install', lock: '/var/lib/dpkg/lock-frontend', args: install.args, env: install.env },
    { name: 'update', lock: update.lock, args: update.args, env: process.env, locks: [update.lock] },
  ];
  try {
    for (const c of cases) {
      const holder = await holdLocks([c.lock]);
      const said = [];
      // Let go once apt-get is said to wait: this thread is held until it has run.
      const log = (s) => {
        if (said.push(s) === 1) holder.release();
      };
      const status = aptGet(c.args, { env: c.env, locks: c.locks, waitMs: 120000, pollMs: 100, log });
      await holder.done;
      assert.equal(status, 0, c.name);
      assert.equal(said.length, 1, `${c.name}: ${said.join('\n')}`);
      assert.equal(said[0],
        `setup: waiting for process ${holder.pid} (python3) (holding ${c.lock}), at most 2 minutes in all`, c.name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('apt-get runs and fails once the wait is over, the lock still held', { skip }, async () => {
  const holder = await holdLocks(['/var/lib/dpkg/lock-frontend']);
  try {
    const said = [];
    const status = aptGet(install.args, { env: install.env, waitMs: 1000, pollMs: 100, log: (s) => said.push(s) });
    assert.equal(status, 100);
    assert.deepEqual(said.map((s) => s.replace(/process \d+/, 'process N')), [
      'setup: waiting for process N (python3) (holding /var/lib/dpkg/lock-frontend), at most 1 s in all',
      'setup: still held after 1 s; running apt-get anyway',
    ]);
  } finally {
    holder.child.kill();
    await holder.done;
  }
});
