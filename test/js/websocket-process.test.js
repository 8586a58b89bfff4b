'use strict';
// The notification connection where a process or a worker of its own is
// needed: a throwing callback, a worker that ends with its connection open,
// and TLS with trust roots taken from the environment.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { WsPeer } = require('../support/ws-peer');
const { addonPath, freshDir } = require('../support/addon');

const child = path.join(__dirname, '..', 'support', 'ws-child.js');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs ws-child.js; `onLine` sees each JSON line. Resolves with all of them.
function runChild(args, { env = {}, onLine = () => {} } = {}) {
  return new Promise((resolve, reject) => {
    const p = spawn(process.execPath, [child, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = [];
    let buf = '';
    p.stdout.on('data', (d) => {
      buf += d;
      for (let i; (i = buf.indexOf('\n')) >= 0;) {
        const line = JSON.parse(buf.slice(0, i));
        buf = buf.slice(i + 1);
        lines.push(line);
        onLine(line);
      }
    });
    const timer = setTimeout(() => { p.kill(); reject(new Error(`child timed out: ${JSON.stringify(lines)}`)); }, 20000);
    p.on('exit', () => { clearTimeout(timer); resolve(lines); });
  });
}

async function waitFor(what, pred, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

const ack = JSON.stringify({
  workDate: '20240102', orderDateTime: '20240102090001123', orgRequestNo: 'R0', sysCode: '4Z', requestNo: 'R1',
  isPreOrder: false, orgPreOrderNo: '', priceType: 0, orderPrice: 1, orgQty: 1, celQty: 0, canCancel: true,
  errCode: null, errMsg: '', act: 'N', beforeQty: 0, afterQty: 1, lineNo: '1', kind: 'ACK', account: '1',
  orderNo: 'T1', orgSysCode: '4Z', symbol: '2330', marketType: 1, buySell: 'B', orderType: '0', filledQty: 0,
  orderSeqNo: 'S1',
});

test('a callback that throws becomes the uncaught exception of its process', async () => {
  const peer = await WsPeer.start();
  try {
    const lines = await runChild([peer.url, 'throwing-callback'], {
      onLine: (l) => { if (l.connected) peer.close(1000); },
    });
    assert.deepEqual(lines, [{ connected: true }, { uncaught: 'thrown by the callback' }]);
  } finally {
    await peer.stop();
  }
});

test('a worker that ends with its connection open closes the socket and leaves the process sound', async () => {
  const peer = await WsPeer.start();
  try {
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const { CoreSdk } = require(workerData.addon);
      const sdk = new CoreSdk(workerData.url);
      for (const m of ['setOnOrder', 'setOnFilled', 'setOnError', 'setOnDisconnected']) sdk[m](() => {});
      sdk.connectWebsocket();
      parentPort.postMessage('connected');
    `, { eval: true, workerData: { addon: addonPath, url: peer.url } });
    await new Promise((resolve) => worker.once('message', resolve));
    // Notifications in flight while the environment goes.
    await peer.burst(ack, 200);
    await worker.terminate();
    await waitFor('the socket to close', async () => (await peer.state()).connections[0].closed !== null);
  } finally {
    await peer.stop();
  }
});

test('TLS: the roots of the environment, the host name checked, no downgrade by redirect', async (t) => {
  const dir = freshDir();
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
      '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  } catch {
    t.skip('the openssl command is missing');
    return;
  }
  const peer = await WsPeer.start({ tls: { cert: fs.readFileSync(cert), key: fs.readFileSync(key) } });
  const trust = { SSL_CERT_FILE: cert };
  try {
    await t.test('a trusted certificate for the address: connected, a notification delivered', async () => {
      const lines = await runChild([peer.url, 'notification'], {
        env: trust,
        onLine: (l) => { if (l.connected) peer.send([{ text: ack }]); },
      });
      assert.deepEqual(lines, [{ connected: true }, { order: 'T1' }]);
    });
    const refused = [
      ['a certificate the roots do not hold', peer.url, {}, /^GenericFailure, TLS error: .*certificate verify failed/],
      ['a certificate for another name', `https://localhost:${peer.port}`, trust, /^GenericFailure, TLS error: .*certificate verify failed/],
      ['a redirect from wss to ws', `${peer.url}/to/${encodeURIComponent('http://127.0.0.1:1')}`, trust,
        /^GenericFailure, Redirect from wss to ws refused$/],
    ];
    for (const [name, base, env, message] of refused) {
      await t.test(name, async () => {
        const [line] = await runChild([base, 'notification'], { env });
        assert.equal(line.code, 'GenericFailure');
        assert.match(line.error, message);
      });
    }
  } finally {
    await peer.stop();
  }
});
