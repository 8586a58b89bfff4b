'use strict';
// The notification path under valgrind: connections replaced, ended by the
// server, and kept open through collections until the server goes, after
// which their CoreSdk is collected, lose no memory and touch none that was
// freed. Skipped where valgrind is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addonPath, freshDir } = require('../support/addon');

const haveValgrind = spawnSync('valgrind', ['--version']).status === 0;
const peerPath = path.join(__dirname, '..', 'support', 'ws-peer.js');

test('connect, replace, deliver, disconnect and collect lose no memory', { skip: !haveValgrind && 'valgrind not installed', timeout: 600000 }, () => {
  const script = `
    const { WsPeer } = require(${JSON.stringify(peerPath)});
    const { CoreSdk } = require(${JSON.stringify(addonPath)});
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const ack = JSON.stringify({ workDate: 'd', orderDateTime: 't', orgRequestNo: 'r', sysCode: '4Z', requestNo: 'r',
      isPreOrder: false, orgPreOrderNo: '', priceType: 0, orderPrice: 1, orgQty: 1, celQty: 0, canCancel: true,
      errCode: null, errMsg: '', act: 'N', beforeQty: 0, afterQty: 1, lineNo: '1', kind: 'ACK', account: '1',
      orderNo: '{i}', orgSysCode: '4Z', symbol: '2330', marketType: 1, buySell: 'B', orderType: '0', filledQty: 0,
      orderSeqNo: 'S' });
    const seen = [];
    const record = (err, v) => seen.push(v);
    (async () => {
      const peer = await WsPeer.start();
      let sdk = new CoreSdk(peer.url);
      sdk.setOnOrder(record);
      sdk.setOnDisconnected(record);
      sdk.setOnOrder(record);
      sdk.connectWebsocket();
      sdk.connectWebsocket();
      await peer.burst(ack, 20);
      while (seen.length < 20) await sleep(50);
      await peer.send([{ text: 'not a notification' }, { binary: [0xff] }, { text: '{"kind":"ACK"' }]);
      await peer.close(1000);
      while (seen.length < 21) await sleep(50);
      sdk.connectWebsocket();
      await peer.send([{ text: ack }]);
      while (seen.length < 22) await sleep(50);
      sdk = null;
      for (let i = 0; i < 10; i++) { global.gc(); await sleep(100); }
      await peer.send([{ text: ack }]);
      while (seen.length < 23) await sleep(50);
      await peer.stop();
      while (seen.length < 24) await sleep(50);
      for (let i = 0; i < 10; i++) { global.gc(); await sleep(100); }
      console.log('seen ' + seen.length);
    })();
  `;
  const r = spawnSync('valgrind', ['--leak-check=full', '--show-leak-kinds=definite,indirect',
    process.execPath, '--expose-gc', '-e', script], { cwd: freshDir(), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr.slice(-3000));
  assert.match(r.stdout, /seen 24/);
  assert.match(r.stderr, /definitely lost: 0 bytes in 0 blocks/);
  assert.match(r.stderr, /indirectly lost: 0 bytes in 0 blocks/);
  assert.doesNotMatch(r.stderr, /(at|by) 0x[0-9A-F]+: .*tellsar/);
});
