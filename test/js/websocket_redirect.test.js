'use strict';
// A redirect of the notification handshake to another origin is refused while
// the URL carries an access token, however the new URL spells the token; the
// other origin never sees a request. Both peers are plain node HTTP servers
// (the simulated broker), not a WebSocket library: the first answers the
// upgrade with a 302, the second records whatever reaches it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Broker } = require('../support/broker');
const { loadInFreshDir } = require('../support/addon');
const { customer } = require('../support/certs');
const S = require('../support/scenarios');

const { CoreSdk } = loadInFreshDir().sdk;
const UPGRADE = 'GET /well-formed-order-reporter';

let home;
let other;
test.before(async () => { [home, other] = await Promise.all([Broker.start(), Broker.start()]); });
test.after(async () => { await Promise.all([home.stop(), other.stop()]); });

// Each byte as %XX.
const encodeAll = (s) => [...Buffer.from(s)].map((b) => `%${b.toString(16).toUpperCase().padStart(2, '0')}`).join('');

test('a redirect to another origin is refused whatever the Location does to the token', async (t) => {
  const elsewhere = () => `ws://127.0.0.1:${other.port}`;
  // The refusal names the host with its port: the same host on another port
  // is another origin.
  const otherPort = () => `127.0.0.1:${other.port}`;
  const cases = [
    ['a plain token, every byte of it percent-encoded', 'auth-token',
      () => `${elsewhere()}/well-formed-order-reporter?access_token=${encodeAll('auth-token')}`, otherPort],
    ['a token with a space and an apostrophe, as the URL encodes it', 'auth token\'s',
      () => `${elsewhere()}/well-formed-order-reporter?access_token=auth%20token%27s`, otherPort],
    ['an http Location on the other port, the token left out', 'auth-token', () => `http://127.0.0.1:${other.port}/`, otherPort],
    ['the same host and port under another scheme', 'auth-token',
      () => `wss://127.0.0.1:${home.port}/well-formed-order-reporter?access_token=${encodeAll('auth-token')}`,
      () => `127.0.0.1:${home.port}`],
  ];
  for (const [what, authToken, location, named] of cases) {
    await t.test(what, async () => {
      await home.script({ ...S.loginRoutes({ authToken }), [UPGRADE]: { status: 302, headers: { Location: location() } } });
      await other.script({});
      const sdk = new CoreSdk(home.url);
      sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
      assert.throws(() => sdk.connectWebsocket(), {
        code: 'GenericFailure',
        message: `GenericFailure, Redirect to another host with the access token refused: ${named()}`,
      });
      assert.deepEqual(await other.requests(), []);
      assert.equal((await home.requests()).filter((r) => `${r.method} ${r.path}` === UPGRADE).length, 1);
    });
  }
});

test('a redirect within the origin is followed with the token, however it is spelled', async () => {
  const moved = `/moved?access_token=${encodeAll('auth-token')}`;
  await home.script({ ...S.loginRoutes(), [UPGRADE]: { status: 302, headers: { Location: moved } } });
  const sdk = new CoreSdk(home.url);
  sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
  // The broker answers the second upgrade with its 404.
  assert.throws(() => sdk.connectWebsocket(), { message: 'GenericFailure, HTTP error: 404 Not Found' });
  const upgrades = (await home.requests()).filter((r) => r.method === 'GET' && r.path !== '/api/Sdk/User/ProgramTradingAgreementStatus');
  assert.deepEqual(upgrades.map((r) => r.target), ['/well-formed-order-reporter?access_token=auth-token', moved]);
});
