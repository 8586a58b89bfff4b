'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Broker } = require('../support/broker');
const { header } = require('../support/session');
const { loadInFreshDir, decodeProgramLog } = require('../support/addon');
const { customer, utf8Customer, fixtureDir, opensslSerial } = require('../support/certs');
const S = require('../support/scenarios');
const A = require('../support/accounting');
const { queues } = require('../support/tcp');
const { waitFor } = require('../support/wait');

const { sdk: m, dir } = loadInFreshDir();
const { CoreSdk } = m;

let broker;
test.before(async () => { broker = await Broker.start(); });
test.after(async () => { await broker.stop(); });

const requestsTo = (reqs, key) => reqs.filter((r) => `${r.method} ${r.path}` === key);
const md5 = (s) => crypto.createHash('md5').update(s, 'utf8').digest('hex');

const signed = { account: '9801234' };
const unsigned = { account: '9805678' };

function login(sdk, certPassword = customer.password3des) {
  return sdk.login(customer.nationalId, 'pa$$word', customer.file3des(), certPassword);
}

// The guard's answer for an account, seen through getRealtimeToken.
function guardSays(sdk, account) {
  try {
    sdk.getRealtimeToken(account);
    return 'pass';
  } catch (e) {
    return e.message.startsWith('Failed to read JSON') || e.message.startsWith('Response error') ? 'pass' : e.message;
  }
}

test('login sends the two identity bodies and the agreement query, and returns the accounts', async () => {
  await broker.script({ ...S.loginRoutes(), ...S.accountRoutes() });
  const sdk = new CoreSdk(broker.url);
  const accounts = login(sdk);

  assert.deepEqual(accounts, [
    { branchName: 'Taipei', account: '9801234', accountType: 'S', sMark: 'N', name: 'Demo Customer' },
    { account: '9805678', name: 'Second Account' },
  ]);
  assert.deepEqual(Object.keys(accounts[0]), ['branchName', 'account', 'accountType', 'sMark', 'name']);

  const reqs = await broker.requests();
  assert.deepEqual(reqs.map((r) => `${r.method} ${r.target}`), [
    'POST /api/Sdk/Auth/Login/Primary',
    'POST /api/Sdk/Auth/Login/Secondary',
    'GET /api/Sdk/User/ProgramTradingAgreementStatus',
  ]);
  const [first, second, agreements] = reqs;
  assert.deepEqual(JSON.parse(first.body), { nationalId: 'A123456789', pin: md5('pa$$word') });
  assert.deepEqual(Object.keys(JSON.parse(first.body)).sort(), ['nationalId', 'pin']);
  assert.deepEqual(JSON.parse(second.body), {
    nationalId: 'A123456789', token: 'first-token', certNo: opensslSerial(customer.certPem()),
  });
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), [], 'login sends no Account header');
    assert.deepEqual(header(r, 'SysCode'), ['4Z']);
  }
  assert.deepEqual(header(first, 'Authorization'), []);
  assert.deepEqual(header(second, 'Authorization'), []);
  assert.deepEqual(header(agreements, 'Authorization'), ['Bearer auth-token']);
  assert.deepEqual(header(first, 'Content-Type'), ['application/json']);
});

test('certificate password: absent means the national ID; the RC2 file loads; a number is refused', async () => {
  await broker.script(S.loginRoutes());
  const sdk = new CoreSdk(broker.url);
  // The 3DES file's password is not the national ID, so falling back to it
  // cannot open its encrypted certificates.
  for (const absent of [undefined, null]) {
    assert.throws(() => sdk.login(customer.nationalId, 'p', customer.file3des(), absent),
      { code: 'GenericFailure', message: 'Certifivate Key error' });
  }
  assert.throws(() => sdk.login(customer.nationalId, 'p', customer.file3des()),
    { message: 'Certifivate Key error' });
  assert.throws(() => sdk.login(customer.nationalId, 'p', customer.file3des(), ''),
    { message: 'Certifivate Key error' });
  assert.throws(() => sdk.login(customer.nationalId, 'p', customer.file3des(), 42), { code: 'StringExpected' });
  assert.throws(() => sdk.login(customer.nationalId, 5, customer.file3des()), { code: 'StringExpected' });
  assert.deepEqual(await broker.requests(), [], 'nothing sent');
  assert.equal(sdk.login(customer.nationalId, '', customer.fileRc2(), customer.passwordRc2).length, 2);
  const [first] = await broker.requests();
  assert.equal(JSON.parse(first.body).pin, 'd41d8cd98f00b204e9800998ecf8427e', 'MD5 of nothing');
});

test('a second login sends the first token on its identity requests and the new one after', async () => {
  await broker.script(S.loginRoutes());
  const sdk = new CoreSdk(broker.url);
  login(sdk);
  await broker.script(S.loginRoutes({ authToken: 'second-auth', agreements: { data: [] } }));
  login(sdk);
  const [first, second, agreements] = await broker.requests();
  assert.deepEqual(header(first, 'Authorization'), ['Bearer auth-token']);
  assert.deepEqual(header(second, 'Authorization'), ['Bearer auth-token']);
  assert.deepEqual(header(agreements, 'Authorization'), ['Bearer second-auth']);
  // Entries of the first login stay.
  await broker.route(S.accountRoutes());
  assert.equal(guardSays(sdk, signed), 'pass');
});

test('the guard after login follows the agreement answer', async (t) => {
  const cases = [
    { name: 'status 3 and 1', data: { data: [{ account: '9801234', statusCode: 3 }, { account: '9805678', statusCode: 1 }] },
      expect: { '9801234': 'pass', '9805678': 'A00007: agreement not signed', other: 'A00007: agreement not signed' } },
    { name: 'empty list', data: { data: [] }, expect: { '9801234': 'A00007: agreement not signed' } },
    { name: 'array form element', data: { data: [['9801234', 3]] }, expect: { '9801234': 'pass' } },
    { name: 'last duplicate decides', data: { data: [{ account: '9801234', statusCode: 3 }, { account: '9801234', statusCode: 0 }] },
      expect: { '9801234': 'A00007: agreement not signed' } },
    { name: 'missing account is the empty account', data: { data: [{ statusCode: 3 }] }, expect: { '': 'pass', '9801234': 'A00007: agreement not signed' } },
    { name: 'exact match only', data: { data: [{ account: 'A1', statusCode: 3 }] }, expect: { A1: 'pass', a1: 'A00007: agreement not signed', ' A1': 'A00007: agreement not signed' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.script({ ...S.loginRoutes({ agreements: c.data }), ...S.accountRoutes() });
      const sdk = new CoreSdk(broker.url);
      login(sdk);
      for (const [account, expected] of Object.entries(c.expect)) {
        assert.equal(guardSays(sdk, { account: account === 'other' ? '0000000' : account }), expected, account);
      }
    });
  }
});

test('failing logins leave the state of their step', async (t) => {
  const bad = (override) => ({ ...S.loginRoutes(), ...S.accountRoutes(), ...override });
  const cases = [
    { name: 'missing certificate file', cert: '/nonexistent/cert.p12', routes: bad({}),
      message: /^The cert file location my be wrong No such file or directory \(os error 2\)$/, guard: 'Not Login Error', sent: 0 },
    { name: 'first step refused', routes: bad({ [S.LOGIN_PRIMARY]: { status: 401, body: { b: 1, a: 'x' } } }),
      message: 'Response error: {"a":"x","b":1}', guard: 'Not Login Error', sent: 1 },
    { name: 'first answer without token', routes: bad({ [S.LOGIN_PRIMARY]: { body: {} } }),
      message: 'Failed to read JSON: missing field `token` at line 1 column 2', guard: 'Not Login Error', sent: 1 },
    { name: 'second answer {}', routes: bad({ [S.LOGIN_SECONDARY]: { body: {} } }),
      message: 'Failed to read JSON: missing field `authToken` at line 1 column 2', guard: 'Not Login Error', sent: 2 },
    { name: 'agreement data null', routes: bad({ [S.AGREEMENTS]: { body: { data: null } } }),
      message: /^Failed to read JSON: invalid type: null, expected a sequence/, guard: 'A00007: agreement not signed', sent: 3 },
    { name: 'agreement answer {}', routes: bad({ [S.AGREEMENTS]: { body: {} } }),
      message: 'Failed to read JSON: missing field `data` at line 1 column 2', guard: 'A00007: agreement not signed', sent: 3 },
    { name: 'statusCode "3"', routes: bad({ [S.AGREEMENTS]: { body: '{"data":[{"account":"9801234","statusCode":"3"}]}' } }),
      message: /^Failed to read JSON: invalid type: string "3", expected i32/, guard: 'A00007: agreement not signed', sent: 3 },
    { name: 'statusCode 3.0', routes: bad({ [S.AGREEMENTS]: { body: '{"data":[{"account":"9801234","statusCode":3.0}]}' } }),
      message: /^Failed to read JSON: invalid type: floating point `3(\.0)?`, expected i32/, guard: 'A00007: agreement not signed', sent: 3 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.script(c.routes);
      const sdk = new CoreSdk(broker.url);
      assert.throws(() => sdk.login(customer.nationalId, 'pw', c.cert ?? customer.file3des(), customer.password3des),
        (e) => {
          assert.equal(e.code, 'GenericFailure');
          if (c.message instanceof RegExp) assert.match(e.message, c.message);
          else assert.equal(e.message, c.message);
          return true;
        });
      assert.equal((await broker.requests()).length, c.sent);
      assert.equal(guardSays(sdk, signed), c.guard);
    });
  }
});

test('a malformed certificate in the file is passed over, and the process goes on', async () => {
  await broker.script(S.loginRoutes());
  const sdk = new CoreSdk(broker.url);
  const file = (name) => path.join(fixtureDir(), name);
  // Its one certificate's version element runs past the certificate.
  assert.throws(() => sdk.login(customer.nationalId, 'pw', file('broken-version.p12'), customer.password3des),
    { code: 'GenericFailure', message: 'Cert Subject and ID error' });
  assert.deepEqual(await broker.requests(), [], 'nothing sent');
  assert.equal(sdk.login(customer.nationalId, 'pw', file('broken-then-customer.p12'), customer.password3des).length, 2);
  const [, second] = await broker.requests();
  assert.equal(JSON.parse(second.body).certNo, opensslSerial(customer.certPem()));
});

test('a base URL holding a NUL byte is refused and nothing is sent', async () => {
  await broker.script(S.loginRoutes());
  for (const base of [`${broker.url}\0/elsewhere`, `${broker.url}/\0`]) {
    const sdk = new CoreSdk(base);
    assert.throws(() => login(sdk), { code: 'GenericFailure', message: 'Request error: invalid request URL: it holds a NUL byte' });
  }
  assert.deepEqual(await broker.requests(), []);
});

test('getMarketTime: query, no Account header, nine properties in order', async () => {
  await broker.script({ ...S.loginRoutes(), ...S.accountRoutes() });
  const sdk = new CoreSdk(broker.url);
  assert.throws(() => sdk.getMarketTime(signed, '2024-01-02'), { code: 'GenericFailure', message: 'Not Login Error' });
  login(sdk);
  await broker.route({});
  const schedule = sdk.getMarketTime({ ...signed, branchName: 'x' }, '2024-01-02');
  assert.deepEqual(schedule, S.schedule);
  assert.deepEqual(Object.keys(schedule), Object.keys(S.schedule));
  assert.deepEqual(Object.keys(schedule.regular), ['openTime', 'closeTime']);
  for (const date of ['2024/01/02', '']) sdk.getMarketTime(signed, date);
  assert.throws(() => sdk.getMarketTime(unsigned, '2024-01-02'), { message: 'A00007: agreement not signed' });
  assert.throws(() => sdk.getMarketTime(signed, 20240102), { code: 'StringExpected' });
  assert.throws(() => sdk.getMarketTime(signed), { code: 'StringExpected' });
  assert.throws(() => sdk.getMarketTime({}, 5), { code: 'InvalidArg', message: 'Missing field `account`' });

  const reqs = requestsTo(await broker.requests(), S.MARKET_TIME);
  assert.deepEqual(reqs.map((r) => r.target), [
    '/api/Sdk/Info/MarketTime?date=2024-01-02',
    '/api/Sdk/Info/MarketTime?date=2024/01/02',
    '/api/Sdk/Info/MarketTime?date=',
  ]);
  for (const r of reqs) {
    assert.deepEqual(header(r, 'Account'), []);
    assert.deepEqual(header(r, 'Authorization'), ['Bearer auth-token']);
  }
});

test('getMarketTime and getRealtimeToken answers', async (t) => {
  const cases = [
    { name: 'schedule without emg', route: S.MARKET_TIME, body: { ...S.schedule, emg: undefined }, call: 'time',
      error: 'Failed to read JSON: missing field `emg`' },
    { name: 'isTradingDay as text', route: S.MARKET_TIME, body: { ...S.schedule, isTradingDay: 'true' }, call: 'time',
      error: 'Failed to read JSON: invalid type: string "true", expected a boolean' },
    { name: 'regular null', route: S.MARKET_TIME, body: { ...S.schedule, regular: null }, call: 'time',
      error: 'Failed to read JSON: invalid type: null, expected struct TimeRange' },
    { name: 'token in array form', route: S.REALTIME_TOKEN, body: ['tok'], call: 'token', result: { realtimeToken: 'tok' } },
    { name: 'token with extra keys', route: S.REALTIME_TOKEN, body: { x: 1, realtimeToken: '' }, call: 'token', result: { realtimeToken: '' } },
    { name: 'token null', route: S.REALTIME_TOKEN, body: { realtimeToken: null }, call: 'token',
      error: 'Failed to read JSON: invalid type: null, expected a string' },
    { name: 'token 204', route: S.REALTIME_TOKEN, status: 204, call: 'token',
      error: 'Failed to read JSON: EOF while parsing a value at line 1 column 0' },
  ];
  await broker.script(S.loginRoutes());
  const sdk = new CoreSdk(broker.url);
  login(sdk);
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.route({ [c.route]: { status: c.status ?? 200, body: c.body } });
      const call = () => (c.call === 'time' ? sdk.getMarketTime(signed, '2024-01-02') : sdk.getRealtimeToken(signed));
      if (c.error) {
        assert.throws(call, (e) => e.code === 'GenericFailure' && e.message.startsWith(c.error));
      } else {
        assert.deepEqual(call(), c.result);
      }
    });
  }
});

// The raw RSA signature and the content of a DER PKCS#7 signedData, through openssl asn1parse.
function signatureParts(base64) {
  const der = Buffer.from(base64, 'base64');
  const file = path.join(dir, `sig-${process.hrtime.bigint()}.der`);
  fs.writeFileSync(file, der);
  const out = execFileSync('openssl', ['asn1parse', '-inform', 'DER', '-in', file], { encoding: 'utf8' });
  const octets = out.split('\n').filter((l) => l.includes('OCTET STRING'));
  const at = (line) => {
    const [, offset, hl, len] = line.match(/^\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)/);
    return der.subarray(Number(offset) + Number(hl), Number(offset) + Number(hl) + Number(len));
  };
  return { content: at(octets[0]), signature: at(octets[octets.length - 1]) };
}

test('bytes past the length of an answer are never the answer of the next call', async () => {
  const json = 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n';
  const smuggled = '{"realtimeToken":"SMUGGLED"}';
  await broker.script({
    ...S.loginRoutes(), ...S.accountRoutes(),
    // {} announced as two bytes, then a whole answer nobody asked for.
    [S.MARKET_TIME]: { raw: [`${json}Content-Length: 2\r\n\r\n{}`, `${json}Content-Length: ${smuggled.length}\r\n\r\n${smuggled}`] },
  });
  const sdk = new CoreSdk(broker.url);
  login(sdk);
  assert.throws(() => sdk.getMarketTime(signed, '2024-01-02'), { message: /^Failed to read JSON: missing field `regular`/ });
  // The second answer written, and arrived in the client's socket, before the next call.
  const ends = await waitFor('the second answer to be written', async () => (await broker.rawWritten())[0]);
  await waitFor('the second answer to reach the client', () => queues(ends.broker, ends.client)?.send === 0);
  assert.deepEqual(sdk.getRealtimeToken(signed), { realtimeToken: 'rt-secret-token' });
});

test('registerApiAuth signs the plain text with the national ID filled in', async () => {
  await broker.script({ ...S.loginRoutes(), ...S.accountRoutes() });
  const sdk = new CoreSdk(broker.url);
  assert.throws(() => sdk.registerApiAuth(signed), { code: 'GenericFailure', message: 'need cert' });
  assert.deepEqual(requestsTo(await broker.requests(), S.ACTIVATE), [], 'no second request without a certificate');

  login(sdk);
  await broker.route({});
  assert.equal(sdk.registerApiAuth(unsigned), true, 'no guard');
  const reqs = await broker.requests();
  const plain = requestsTo(reqs, S.PLAIN_TEXT).at(-1);
  const [activate] = requestsTo(reqs, S.ACTIVATE);
  assert.deepEqual(header(plain, 'Account'), ['9805678']);
  assert.deepEqual(header(activate, 'Account'), ['9805678']);
  const ours = (r) => r.headers.map(([k]) => k).filter((k) => ['Authorization', 'Account', 'SysCode', 'Content-Type'].includes(k));
  assert.deepEqual(ours(plain), ['Authorization', 'Account', 'SysCode']);
  assert.deepEqual(ours(activate), ['Authorization', 'Account', 'SysCode', 'Content-Type']);
  const body = JSON.parse(activate.body);
  assert.deepEqual(Object.keys(body).sort(), ['ca', 'requestNo']);
  assert.equal(body.requestNo, 'R-0001');

  const text = 'I, A123456789, activate program trading (A123456789)';
  const { content, signature } = signatureParts(body.ca);
  assert.deepEqual(content, Buffer.from(text, 'utf16le'));
  const cert = new crypto.X509Certificate(fs.readFileSync(customer.certPem()));
  assert.ok(crypto.verify('sha1', Buffer.from(text, 'utf16le'), cert.publicKey, signature), 'signature verifies');
});

test('registerApiAuth answers and refusals', async (t) => {
  const cases = [
    { name: 'empty answer signs the empty text', plain: { body: {} }, result: true, requestNo: '' },
    { name: 'array form', plain: { body: ['R1', 'T'] }, result: true, requestNo: 'R1' },
    { name: 'short array', plain: { body: ['R1'] },
      error: 'Failed to read JSON: invalid length 1, expected struct SimulationOrderOutput with 2 elements' },
    { name: '204 plain text', plain: { status: 204 }, error: 'Failed to read JSON: EOF while parsing a value at line 1 column 0' },
    { name: 'activation 204', activate: { status: 204 }, result: true },
    { name: 'activation not JSON', activate: { body: 'fine' }, result: true },
    { name: 'activation 400', activate: { status: 400, body: { error: 'no' } }, error: 'Response error: {"error":"no"}' },
  ];
  await broker.script(S.loginRoutes());
  const sdk = new CoreSdk(broker.url);
  login(sdk);
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.script({ ...S.accountRoutes(), ...(c.plain && { [S.PLAIN_TEXT]: c.plain }), ...(c.activate && { [S.ACTIVATE]: c.activate }) });
      if (c.error) {
        assert.throws(() => sdk.registerApiAuth(signed), (e) => e.code === 'GenericFailure' && e.message.startsWith(c.error));
      } else {
        assert.equal(sdk.registerApiAuth(signed), c.result);
      }
      if (c.requestNo !== undefined) {
        const [activate] = requestsTo(await broker.requests(), S.ACTIVATE);
        assert.equal(JSON.parse(activate.body).requestNo, c.requestNo);
      }
    });
  }
});

test('no secret reaches a log file', async () => {
  await broker.script({ ...S.loginRoutes({ token: 'first-token-7c1', authToken: 'auth-token-9f2' }), ...S.accountRoutes() });
  const sdk = new CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pa$$word-51', customer.file3des(), customer.password3des);
  sdk.getMarketTime(signed, '2024-01-02');
  sdk.getRealtimeToken(signed);
  sdk.registerApiAuth(signed);
  const lines = decodeProgramLog(dir);
  assert.ok(lines.some((l) => l.includes('Response received - Status: 200')), 'the exchanges were logged');
  for (const l of lines) {
    assert.match(l, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})? [+-]\d\d:\d\d (ERROR|WARN|INFO|DEBUG) core_sdk::tellsar::http\] /);
  }
  const secrets = ['pa$$word-51', customer.password3des, md5('pa$$word-51'), 'first-token-7c1', 'auth-token-9f2',
    'rt-secret-token', customer.nationalId];
  const files = fs.readdirSync(path.join(dir, 'log')).map((f) => fs.readFileSync(path.join(dir, 'log', f), 'utf8'));
  for (const secret of secrets) {
    for (const l of lines) assert.ok(!l.includes(secret), `${secret} in ${l}`);
    for (const f of files) assert.ok(!f.includes(secret), `${secret} in a plain log file`);
  }
});

test('the national ID reaches no log through the account answers', async () => {
  await broker.script({
    ...S.loginRoutes(), ...A.accountingRoutes(),
    [A.QUICK_INQUIRY]: { status: 400, body: { message: 'no', custId: customer.nationalId } },
  });
  const sdk = new CoreSdk(broker.url);
  login(sdk);
  const { accounting } = sdk;
  assert.equal(accounting.inventories(signed).positionSummaries[0].custId, customer.nationalId);
  assert.equal(accounting.zazevoBalance(signed).custId, customer.nationalId);
  accounting.bankBalance(signed);
  const noNationalId = () => {
    const lines = decodeProgramLog(dir);
    assert.ok(lines.some((l) => l.includes('"custId":')), 'the answers were logged');
    for (const l of lines) assert.ok(!l.includes(customer.nationalId), `the national ID in ${l.slice(0, 200)}`);
  };
  noNationalId();
  // An error body: its log records and the error alike.
  assert.throws(() => accounting.accountTotalPnl(signed), { message: 'Response error: {"custId":"***","message":"no"}' });
  noNationalId();
});

test('no secret reaches a log file in any answer form', async (t) => {
  const logText = () => [...decodeProgramLog(dir),
    ...fs.readdirSync(path.join(dir, 'log')).map((f) => fs.readFileSync(path.join(dir, 'log', f), 'utf8'))].join('\n');
  const cases = [
    { name: 'array answers', tag: 'a1',
      answers: (s) => ({ primary: [s.token], secondary: [s.auth, [['Taipei', '9801234', 'S', 'N', 'Demo']]], realtime: [s.rt] }) },
    { name: 'array answers with whitespace and an object inside', tag: 'b2',
      answers: (s) => ({ primary: ` [ "${s.token}" ]`, secondary: `[\n "${s.auth}" ,[{"account":"9801234"}] ]`, realtime: `\t["${s.rt}"] ` }) },
    { name: 'keys spelled with escapes', tag: 'c3',
      answers: (s) => ({ primary: `{"\\u0074oken":"${s.token}"}`, secondary: `{"accountInfos":[],"auth\\u0054oken":"${s.auth}"}`,
        realtime: `{"x":1,"realtime\\u0054oken":"${s.rt}"}` }) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const secrets = { token: `tok-${c.tag}-7e1`, auth: `auth-${c.tag}-5d3`, rt: `rt-${c.tag}-9c4`, password: `pw-${c.tag}-3b8` };
      const a = c.answers(secrets);
      await broker.script({
        ...S.loginRoutes(),
        [S.LOGIN_PRIMARY]: { body: a.primary },
        [S.LOGIN_SECONDARY]: { body: a.secondary },
        [S.REALTIME_TOKEN]: { body: a.realtime },
      });
      const sdk = new CoreSdk(broker.url);
      sdk.login(customer.nationalId, secrets.password, customer.file3des(), customer.password3des);
      assert.deepEqual(sdk.getRealtimeToken(signed), { realtimeToken: secrets.rt });
      const [, second] = await broker.requests();
      assert.equal(JSON.parse(second.body).token, secrets.token, 'the first token went on unchanged');
      const text = logText();
      assert.ok(text.includes('Response body: '), 'the answers were logged');
      for (const secret of [...Object.values(secrets), md5(secrets.password), customer.nationalId, customer.password3des]) {
        assert.ok(!text.includes(secret), `${secret} in a log file`);
      }
    });
  }
  await t.test('a refused array answer', async () => {
    await broker.script({ ...S.loginRoutes(), [S.LOGIN_PRIMARY]: { status: 201, body: ['tok-d4-2f6'] } });
    const sdk = new CoreSdk(broker.url);
    assert.throws(() => login(sdk), { message: 'Response error: ["***"]' });
    assert.ok(!logText().includes('tok-d4-2f6'));
  });
});

test('the login secrets a broker echoes reach neither the thrown error nor the log', async (t) => {
  const password = 'pa"ss\\wörd-73';
  const inString = (s) => JSON.stringify(s).slice(1, -1);
  const secrets = [customer.nationalId, md5(password), password, inString(password)];
  const cases = [
    { name: 'first step, its body in the message', route: S.LOGIN_PRIMARY,
      answer: { status: 401, echo: '{"message":"rejected: {{request}}"}' } },
    { name: 'first step, its values in the message', route: S.LOGIN_PRIMARY,
      answer: { status: 400, echo: '{"message":"rejected for {{nationalId}} (pin {{pin}})"}' } },
    { name: 'first step, its values in text that is not JSON', route: S.LOGIN_PRIMARY,
      answer: { status: 401, echo: 'rejected for {{nationalId}} (pin {{pin}})' } },
    { name: 'first step, the password in the message', route: S.LOGIN_PRIMARY,
      answer: { status: 401, body: { message: `bad password ${password}` } } },
    { name: 'first step, the password in text that is not JSON', route: S.LOGIN_PRIMARY,
      answer: { status: 401, body: `bad password ${password}` } },
    { name: 'first step, the ID in a header', route: S.LOGIN_PRIMARY,
      answer: { status: 201, headers: { 'x-reason': `rejected for ${customer.nationalId}` }, body: {} } },
    { name: 'second step, its body in the message', route: S.LOGIN_SECONDARY,
      answer: { status: 401, echo: '{"message":"rejected: {{request}}"}' } },
    { name: 'second step, the ID deeper in', route: S.LOGIN_SECONDARY,
      answer: { status: 403, echo: '{"error":{"text":"rejected for {{nationalId}}"}}' } },
    { name: 'second step, the ID where the record has a list', route: S.LOGIN_SECONDARY,
      answer: { echo: '{"authToken":"a","accountInfos":"rejected for {{nationalId}}"}' } },
    { name: 'second step, an echoed body holding the password', route: S.LOGIN_SECONDARY,
      answer: { status: 401, body: { message: `rejected: ${JSON.stringify({ password })}` } } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.script({ ...S.loginRoutes(), [c.route]: c.answer });
      const sdk = new CoreSdk(broker.url);
      const logged = decodeProgramLog(dir).length;
      let message;
      assert.throws(() => sdk.login(customer.nationalId, password, customer.file3des(), customer.password3des),
        (e) => { message = e.message; return e.code === 'GenericFailure'; });
      const lines = decodeProgramLog(dir).slice(logged);
      assert.ok(lines.some((l) => /(Response|Error Response) body: /.test(l)), 'the answer was logged');
      for (const secret of secrets) {
        assert.ok(!message.includes(secret), `${secret} in the error ${message}`);
        for (const l of lines) assert.ok(!l.includes(secret), `${secret} in ${l}`);
      }
      assert.equal(guardSays(sdk, signed), 'Not Login Error', 'not logged in');
    });
  }
});

// Every way the log may spell a text: as it stands, in a JSON string, in the
// debugging notation of a reader's message, in a header record (octets), as a
// JSON writer that keeps to ASCII does (\u in either case), and lower-cased as
// a URL's host is.
function spellings(text) {
  const octets = [...Buffer.from(text, 'utf8')].map((b) => {
    const short = { 0x22: '\\"', 0x5c: '\\\\', 0x09: '\\t', 0x0a: '\\n', 0x0d: '\\r' }[b];
    if (short) return short;
    return b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, '0')}`;
  }).join('');
  const debug = [...text].map((c) => {
    const n = c.codePointAt(0);
    const short = { '"': '\\"', '\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r', '\0': '\\0' }[c];
    if (short) return short;
    return n < 0x20 || n === 0x7f ? `\\u{${n.toString(16)}}` : c;
  }).join('');
  const hostCase = text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return [...new Set([text, JSON.stringify(text).slice(1, -1), debug, octets, asciiJson(text), asciiJson(text, true), hostCase])];
}

// Inside a JSON string, every character outside printable ASCII as \u.
function asciiJson(text, upper = false) {
  return JSON.stringify(text).slice(1, -1).replace(/[^\u0020-\u007e]/g, (c) => {
    const hex = c.charCodeAt(0).toString(16).padStart(4, '0');
    return `\\u${upper ? hex.toUpperCase() : hex}`;
  });
}

// Strings answered at the socket, the connection closed after each.
function rawAnswer(status, headers, body = '') {
  const head = headers.map(([k, v]) => `${k}: ${v}\r\n`).join('');
  return { raw: `HTTP/1.1 ${status}\r\n${head}Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`, close: true };
}

test('the login secrets a broker echoes are hidden in every spelling the log writes', async (t) => {
  const customers = [
    { name: 'a password outside ASCII', id: customer.nationalId, file: customer.file3des(), certPassword: customer.password3des,
      password: 'P\u00e4ssw\u00f6rd-73' },
    { name: 'an ID outside ASCII and a control character in the password', id: utf8Customer.nationalId,
      file: utf8Customer.file(), certPassword: utf8Customer.password, password: 'p\u00e4ss\u0001W\u00f6rd-74' },
  ];
  const echo = (s) => [['X-Password', s.password], ['X-Pin', s.pin], ['X-National-Id', s.id]];
  const json = ['Content-Type', 'application/json'];
  const cases = [
    { name: "the first step's 200 in its headers", route: S.LOGIN_PRIMARY,
      answer: (s) => rawAnswer('200 OK', [json, ...echo(s)], '{"token":"first-token"}') },
    { name: "the second step's 200 in its headers", route: S.LOGIN_SECONDARY,
      answer: (s) => rawAnswer('200 OK', [json, ...echo(s)], '{"authToken":"auth-token","accountInfos":[]}') },
    { name: "the first step's 302 in its headers", route: S.LOGIN_PRIMARY, thrown: /^Redirect to another host refused: /,
      answer: (s) => rawAnswer('302 Found', [['Location', 'http://elsewhere.invalid/'], ...echo(s)]) },
    { name: "the second step's 302 in its headers", route: S.LOGIN_SECONDARY, thrown: /^Redirect to another host refused: /,
      answer: (s) => rawAnswer('302 Found', [['Location', 'http://elsewhere.invalid/'], ...echo(s)]) },
    { name: 'a 302 to a host they name', route: S.LOGIN_PRIMARY, thrown: /^Redirect to another host refused: /,
      answer: (s) => rawAnswer('302 Found', [['Location', `http://${s.password}.${s.id}.invalid/`]]) },
    { name: 'a message with them as \\u escapes', route: S.LOGIN_PRIMARY, thrown: /^Response error: /,
      answer: (s) => ({ status: 401, body: `{"message":"rejected for ${asciiJson(s.id)}: ${asciiJson(s.password)}"}` }) },
    { name: 'text that is not JSON with them as \\u escapes', route: S.LOGIN_PRIMARY, thrown: /^expected value/,
      answer: (s) => ({ status: 401, body: `rejected for ${asciiJson(s.id)}: ${asciiJson(s.password)}` }) },
    { name: 'a value read back into the error', route: S.LOGIN_SECONDARY, thrown: /^Failed to read JSON: invalid type: string/,
      answer: (s) => ({ body: `{"authToken":"a","accountInfos":${JSON.stringify(s.password)}}` }) },
  ];
  for (const who of customers) {
    for (const c of cases) {
      await t.test(`${c.name}: ${who.name}`, async () => {
        const s = { id: who.id, password: who.password, pin: md5(who.password) };
        await broker.script({ ...S.loginRoutes(), [c.route]: c.answer(s) });
        const sdk = new CoreSdk(broker.url);
        const logged = decodeProgramLog(dir).length;
        let message = '';
        try {
          sdk.login(s.id, s.password, who.file, who.certPassword);
        } catch (e) {
          message = e.message;
        }
        if (c.thrown) assert.match(message, c.thrown);
        else assert.equal(message, '', 'logged in');
        const lines = decodeProgramLog(dir).slice(logged);
        assert.ok(lines.some((l) => l.includes('"***"')), 'the log hid something');
        for (const secret of [s.id, s.pin, s.password]) {
          for (const spelled of spellings(secret)) {
            assert.ok(!message.includes(spelled), `${JSON.stringify(spelled)} in the error ${message}`);
            for (const l of lines) assert.ok(!l.includes(spelled), `${JSON.stringify(spelled)} in ${JSON.stringify(l)}`);
          }
        }
      });
    }
  }
});

// A text as a reader of the log reads it, as latin1 characters (one a byte):
// each escape the log's writers and a broker use undone (JSON's, \u of either
// case and surrogate pairs, a header record's \xHH, the debugging notation's
// \u{h} and \0), wherever it stands, and again in what that gives.
function readings(text, depth = 4) {
  const utf8 = (cp) => Buffer.from(String.fromCodePoint(cp), 'utf8').toString('latin1');
  const short = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t', 0: '\0' };
  const hex4 = '([0-9a-fA-F]{4})';
  const escape = new RegExp(`\\\\(?:u${hex4}\\\\u${hex4}|u${hex4}|u\\{([0-9a-fA-F]{1,6})\\}|x([0-9a-fA-F]{2})|(["\\\\/bfnrt0]))`, 'g');
  const once = (s) => s.replace(escape, (all, hi, lo, unit, braced, octet, c) => {
    if (hi !== undefined) {
      const [h, l] = [parseInt(hi, 16), parseInt(lo, 16)];
      if (h >= 0xd800 && h < 0xdc00 && l >= 0xdc00 && l < 0xe000) return utf8(0x10000 + ((h - 0xd800) << 10) + (l - 0xdc00));
      return once(`\\u${hi}`) + once(`\\u${lo}`);
    }
    if (unit !== undefined) {
      const u = parseInt(unit, 16);
      return utf8(u >= 0xd800 && u < 0xe000 ? 0xfffd : u);
    }
    if (braced !== undefined) return utf8(parseInt(braced, 16));
    if (octet !== undefined) return String.fromCharCode(parseInt(octet, 16));
    return short[c];
  });
  const out = [Buffer.from(text, 'utf8').toString('latin1')];
  for (let k = 0; k < depth; k++) out.push(once(out[out.length - 1]));
  return out;
}

// Every UTF-16 unit of a text as a \u escape.
const uEscaped = (text, upper) => [...text].map((c) => {
  const hex = c.charCodeAt(0).toString(16).padStart(4, '0');
  return `\\u${upper ? hex.toUpperCase() : hex}`;
}).join('');

test('the login secrets a broker echoes are hidden as a reader of the log reads them', async (t) => {
  const s = { id: customer.nationalId, password: 'P\u00e4ss"w\u00f6rd-75' };
  s.pin = md5(s.password);
  const json = ['Content-Type', 'application/json'];
  const token = '{"token":"first-token"}';
  const cases = [
    { name: 'the password as a header name',
      answer: rawAnswer('200 OK', [json, [s.password, 'x'], [`X-${s.id}`, 'y']], token) },
    { name: 'the password JSON-escaped in a header value',
      answer: rawAnswer('200 OK', [json, ['X-Echo', `bad ${JSON.stringify(s.password).slice(1, -1)}`]], token) },
    ...[false, true].flatMap((upper) => {
      const u = (text) => uEscaped(text, upper);
      const spelled = upper ? 'upper' : 'lower';
      return [
        { name: `${spelled} case \\u escapes in a text/plain error body`,
          answer: rawAnswer('401 Unauthorized', [['Content-Type', 'text/plain']],
            `rejected for ${u(s.id)} (pin ${u(s.pin)}): ${u(s.password)}`) },
        { name: `${spelled} case \\u escapes in a body cut inside a string`,
          answer: rawAnswer('401 Unauthorized', [json], `{"message":"rejected for ${u(s.id)} (pin ${u(s.pin)}): ${u(s.password)}`) },
        { name: `${spelled} case \\u escapes as bare words`,
          answer: rawAnswer('401 Unauthorized', [json], `{"for":${u(s.id)},"pin":1,"with":${u(s.password)}}`) },
      ];
    }),
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await broker.script({ ...S.loginRoutes(), [S.LOGIN_PRIMARY]: c.answer });
      const sdk = new CoreSdk(broker.url);
      const logged = decodeProgramLog(dir).length;
      let message = '';
      try {
        sdk.login(s.id, s.password, customer.file3des(), customer.password3des);
      } catch (e) {
        message = e.message;
      }
      const lines = decodeProgramLog(dir).slice(logged);
      assert.ok(lines.some((l) => l.includes('"***"')), 'the log hid something');
      for (const secret of [s.id, s.pin, s.password]) {
        // Header names are written lower-cased.
        const forms = [secret, secret.replace(/[A-Z]/g, (x) => x.toLowerCase())]
          .map((f) => Buffer.from(f, 'utf8').toString('latin1'));
        for (const text of [message, ...lines]) {
          for (const read of readings(text)) {
            for (const f of forms) assert.ok(!read.includes(f), `${JSON.stringify(secret)} read in ${JSON.stringify(text)}`);
          }
        }
      }
    });
  }
});
