'use strict';
// The generic JavaScript writer: its fast road (a tape of values, one string per
// distinct text, objects built by a compiled builder) must give exactly what
// the property-by-property road gives, and what the answer says.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { addonPath } = require('../support/addon');
const A = require('../support/accounting');
const N = require('../support/notifications');

const probePath = path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node');
const probe = require(probePath);

// Values (with -0 told from 0) and the key order at every depth.
function assertSame(actual, expected, what) {
  assert.deepStrictEqual(actual, expected, what);
  const order = (v) => (Array.isArray(v) ? v.map(order)
    : v && typeof v === 'object' ? Object.entries(v).map(([k, x]) => [k, order(x)]) : v);
  assert.deepStrictEqual(order(actual), order(expected), `${what}: key order`);
}

function bothWays(kind, body, what) {
  const [fast, each] = probe.writeBothWays(kind, typeof body === 'string' ? body : JSON.stringify(body));
  assertSame(fast, each, what);
  return fast;
}

const MINIMAL = { name: 'n', count: 1, price: 2.5, open: true, side: 'B', main: { code: 'm' }, parts: [] };

test('records: nested records and lists of every kind, written as the fields say', () => {
  const full = {
    name: 'wide', remark: 'r', count: -2147483648, limit: 2147483647, price: '-0.0', avg: 5e-324, open: false,
    held: true, side: 'S', type: 'Z',
    main: { code: 'm', qty: 0, market: '5', notes: ['a', '', 'a'] },
    spare: { code: 's', qty: null, market: null, notes: [] },
    parts: [{ code: 'p0', notes: ['x'] }, { code: 'p1', qty: -7, market: 2 }, { code: 'p0', notes: null }],
    tags: ['t', 't', '', 'u'], counts: [0, -1, 2147483647], prices: [1.7976931348623157e308, '-0.0', 0.1],
    priceTypes: [0, '4', 3],
  };
  // JSON.stringify writes -0 as 0.
  const out = bothWays('wide', JSON.stringify(full).replaceAll('"-0.0"', '-0.0'), 'full');
  assertSame(out, {
    name: 'wide', note: 'r', count: -2147483648, limit: 2147483647, price: -0, avg: 5e-324, open: false,
    held: true, side: 'Sell', type: 'Unsupport',
    main: { code: 'm', qty: 0, market: 'IntradayOdd', notes: ['a', '', 'a'] },
    spare: { code: 's', notes: [] },
    parts: [{ code: 'p0', notes: ['x'] }, { code: 'p1', qty: -7, market: 'Fixing' }, { code: 'p0' }],
    tags: ['t', 't', '', 'u'], counts: [0, -1, 2147483647], prices: [1.7976931348623157e308, -0, 0.1],
    priceTypes: ['Limit', 'Market', 'LimitUp'],
  }, 'full');

  const cases = [
    ['only the required fields', MINIMAL,
      { name: 'n', count: 1, price: 2.5, open: true, side: 'Buy', main: { code: 'm' }, parts: [] }],
    ['every optional field null', { ...MINIMAL, remark: null, limit: null, avg: null, held: null, type: null,
      spare: null, tags: null, counts: null, prices: null, priceTypes: null },
    { name: 'n', count: 1, price: 2.5, open: true, side: 'Buy', main: { code: 'm' }, parts: [] }],
    ['false, zero and empty are present', { ...MINIMAL, remark: '', limit: 0, held: false, tags: [], counts: [] },
      { name: 'n', note: '', count: 1, limit: 0, price: 2.5, open: true, held: false, side: 'Buy', main: { code: 'm' },
        parts: [], tags: [], counts: [] }],
  ];
  for (const [what, body, expected] of cases) assertSame(bothWays('wide', body, what), expected, what);
});

test('lists: a bare array of records, long enough for texts in several blocks', () => {
  const wides = Array.from({ length: 1500 }, (_, i) => ({
    ...MINIMAL, name: `w${i}`, remark: i % 3 ? `shared${i % 5}` : null, count: i, side: i % 2 ? 'S' : 'B',
    main: { code: `m${i % 700}`, notes: i % 4 ? [`n${i}`, 'same'] : null },
    parts: Array.from({ length: i % 3 }, (__, j) => ({ code: `p${i}.${j}`, qty: j || null })),
    ...(i % 7 ? {} : { prices: [i / 7, -i] }),
  }));
  const out = bothWays('wides', wides, 'list');
  assert.equal(out.length, wides.length);
  out.forEach((o, i) => {
    assert.equal(o.name, `w${i}`);
    assert.equal(o.note, i % 3 ? `shared${i % 5}` : undefined);
    assert.equal(o.main.code, `m${i % 700}`);
    assert.deepEqual(o.main.notes, i % 4 ? [`n${i}`, 'same'] : undefined);
    assert.deepEqual(o.parts.map((p) => p.code), Array.from({ length: i % 3 }, (__, j) => `p${i}.${j}`));
  });
  assertSame(bothWays('wides', [], 'empty list'), [], 'empty list');
});

test('texts: every string keeps its own value, however texts repeat or resemble each other', () => {
  const long = 'x'.repeat(100000);
  const texts = ['', 'a', 'ab', 'abc', 'abcd', 'abcdefg', 'abcdefgh', 'abcdefghi', 'x'.repeat(15), 'x'.repeat(16),
    'x'.repeat(17), 'y'.repeat(32), 'y'.repeat(33), '20240102', '20240103', '2024010', '\u00e9', 'a\u00e9',
    '\u59d4\u8a17\u5931\u6557', '\ud83d\ude00', 'a\u0000b', '\u0000', 'tab\there\nnew line', 'quote" back\\ slash',
    long, `${long.slice(1)}y`, `${long}z`];
  // Consecutive records repeat, alternate and change each field at different
  // rates; 3,000 further distinct texts fill several table blocks.
  const records = Array.from({ length: 4000 }, (_, i) => ({
    marketType: '1', priceType: '0', orderPrice: 1, orgQty: i, filledQty: 0, celQty: 0, canCancel: true,
    workDate: texts[i % texts.length], orderDate: texts[Math.floor(i / 3) % texts.length],
    symbol: texts[(i * 7) % texts.length], orderNo: i < 3000 ? `N${i}` : texts[i % 2],
    errMsg: i % 2 ? texts[(i + 1) % texts.length] : `${texts[i % texts.length]}!`,
  }));
  const out = bothWays('orders', { intradayOrders: records }, 'texts');
  out.forEach((o, i) => {
    const r = records[i];
    for (const k of ['workDate', 'orderDate', 'symbol', 'orderNo', 'errMsg']) {
      if (o[k] !== r[k]) assert.fail(`record ${i} ${k}: ${JSON.stringify(o[k]).slice(0, 40)} for ${JSON.stringify(r[k]).slice(0, 40)}`);
    }
  });
});

test('storage kept from call to call: a later conversion gets its own texts, also one made while another writes', () => {
  // Sizes straddle the text table's growth and its 64 KiB blocks; a long text
  // takes a block of its own. Each body's texts differ from the others'.
  const orders = (tag, n, long) => ({ intradayOrders: Array.from({ length: n }, (_, i) => ({
    marketType: '1', priceType: '0', orderPrice: i, orgQty: i, filledQty: 0, celQty: 0, canCancel: true,
    orderNo: `${tag}-order-${i}`, symbol: `${tag}${i % 97}`, ...(i % 500 === 0 ? { errMsg: `${tag}${long}${i}` } : {}),
  })) });
  const bodies = [['A', 6000, 'x'.repeat(20000)], ['B', 30, ''], ['C', 5000, 'y'.repeat(70000)], ['D', 1, '']]
    .map(([tag, n, long]) => JSON.stringify(orders(tag, n, long)));
  for (const round of [1, 2]) {
    bodies.forEach((body, k) => bothWays('orders', body, `round ${round}, body ${k}`));
  }

  // A setter of the program's that converts another answer while the
  // builder writes: each conversion keeps to its own storage.
  const inner = [];
  let busy = false;
  Object.defineProperty(Object.prototype, 'orgQty', {
    configurable: true,
    set(v) {
      if (!busy && inner.length < 3) {
        busy = true;
        inner.push(probe.intradayOrdersFromJson(bodies[inner.length % 2 ? 1 : 2]));
        busy = false;
      }
      Object.defineProperty(this, 'orgQty', { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
  let outer;
  try {
    outer = probe.intradayOrdersFromJson(bodies[0]);
  } finally {
    delete Object.prototype.orgQty;
  }
  const expected = (k) => bothWays('orders', bodies[k], `expected ${k}`);
  assertSame(outer, expected(0), 'outer');
  assert.equal(inner.length, 3);
  inner.forEach((r, k) => assertSame(r, expected(k % 2 ? 1 : 2), `inner ${k}`));

  // A long list whose writing a setter ends: the next call is whole.
  const thrown = new Error('no more');
  let seen = 0;
  Object.defineProperty(Object.prototype, 'orgQty', {
    configurable: true,
    set() { if (++seen === 100) throw thrown; },
  });
  try {
    assert.throws(() => probe.intradayOrdersFromJson(bodies[2]), (e) => e === thrown);
  } finally {
    delete Object.prototype.orgQty;
  }
  assertSame(probe.intradayOrdersFromJson(bodies[0]), expected(0), 'after a setter threw');
});

// A lone record of plain values (an order notification) is written by one
// call of a compiled function taking the values as arguments; the tape and
// property-by-property roads must give the same object for it.
test('a lone record of plain values: the arguments road gives what the other two roads give', () => {
  // Every optional value present.
  const ack = { ...JSON.parse(N.ack('A0001')), errCode: '', timeInForce: { F: null }, symbolName: '台積電',
    boardLot: 1000, priceType: 1, marketType: '5', buySell: { S: null }, orderType: 'a' };
  const mat = JSON.parse(N.mat('A0001'));
  // Texts a program might trip over as property names or values.
  const odd = ['', '__proto__', 'constructor', 'a"b\\c\n\t', '\u0000', '😀 é', 'x'.repeat(5000)];
  const cases = [
    ['an acknowledgement', 'ack', ack],
    ['optional values null or missing', 'ack',
      { ...ack, errCode: null, timeInForce: null, symbolName: undefined, boardLot: undefined }],
    ['odd texts and the extreme integers', 'ack', {
      ...ack, workDate: odd[0], orgRequestNo: odd[1], sysCode: odd[2], errCode: odd[3], errMsg: odd[4],
      symbolName: odd[5], orderSeqNo: odd[6], orgQty: -2147483648, afterQty: 2147483647, boardLot: 0,
      orderPrice: 5e-324, isPreOrder: false, canCancel: true,
    }],
    ...[0, 1, 2, 3, 4].map((k) => [`enum variants, ${k}`, 'ack', {
      ...ack, priceType: [0, 4, 3, 2, 1][k], timeInForce: [{ R: null }, { F: null }, { I: null }, null, null][k],
      marketType: ['1', '2', '3', '5', '4'][k], buySell: ['B', 'S', 'B', 'S', 'B'][k],
      orderType: ['0', '3', '4', 'A', 'X'][k],
    }]),
    ['a fill', 'mat', mat],
    ['a fill with extreme numbers and odd texts', 'mat', {
      ...mat, filledPrice: 1.7976931348623157e308, payPrice: -1e-300, mktSeqNo: odd[1], symbol: odd[3],
      filledQty: -2147483648, orderSeqNo: odd[5],
    }],
  ];
  for (const [what, kind, record] of cases) {
    const [byArgs, byTape, each] = probe.writeEveryRoad(kind, JSON.stringify(record));
    assertSame(byArgs, each, `${what}: arguments road`);
    assertSame(byTape, each, `${what}: tape road`);
  }
  // -0 as a price (JSON.stringify writes it as 0).
  const [byArgs, , each] = probe.writeEveryRoad('mat', JSON.stringify({ ...mat, filledPrice: '-0.0' }).replace('"-0.0"', '-0.0'));
  assert.ok(Object.is(byArgs.filledPrice, -0));
  assertSame(byArgs, each, '-0');
  // A record with a property name that is no plain identifier goes another road.
  assert.throws(() => probe.writeEveryRoad('odd', '{"first":"f","second":2}'), /the arguments road was not taken/);
});

test('a setter on Object.prototype sees the same assignments on every road, and what it throws is thrown', () => {
  const ack = N.ack('A1');
  const seen = [];
  Object.defineProperty(Object.prototype, 'symbol', { configurable: true, set(v) { seen.push(v); } });
  try {
    const objects = probe.writeEveryRoad('ack', ack);
    assert.deepEqual(seen, ['2330', '2330', '2330']);
    for (const o of objects) assert.equal(Object.prototype.hasOwnProperty.call(o, 'symbol'), false);
    assertSame(objects[0], objects[2], 'with a setter');
    const thrown = new Error('thrown by the setter');
    Object.defineProperty(Object.prototype, 'symbol', { configurable: true, set() { throw thrown; } });
    assert.throws(() => probe.writeEveryRoad('ack', ack), (e) => e === thrown);
  } finally {
    delete Object.prototype.symbol;
  }
});

test('a list whose writing a setter ends: the elements before the one that threw are whole in its array, on both roads', () => {
  const n = 6;
  const body = JSON.stringify(Array.from({ length: n }, (_, i) => ({ ...MINIMAL, name: `w${i}`, parts: [{ code: `p${i}`, qty: i }] })));
  const [whole] = probe.writeBothWays('wides', body);
  const thrown = new Error('thrown by the setter');
  // A setter of `key` that throws for the record named `at` and keeps the value otherwise.
  const throwFor = (key, at) => Object.defineProperty(Object.prototype, key, {
    configurable: true,
    set(v) {
      if (this.name === at || this.code === at) throw thrown;
      Object.defineProperty(this, key, { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
  const cases = [
    ['the first element throws', () => throwFor('count', 'w0'), 0],
    ['a middle element throws', () => throwFor('count', 'w3'), 3],
    ['the last element throws', () => throwFor('count', 'w5'), 5],
    ['a nested record throws', () => throwFor('qty', 'p2'), 2],
    ['an earlier element\'s assignment swallowed, a later one throws', () => {
      Object.defineProperty(Array.prototype, 1, { configurable: true, set() {} });
      throwFor('count', 'w3');
    }, 3, 1],
    ['nothing throws', () => {}, n],
  ];
  for (const road of ['tape', 'each']) {
    for (const [name, install, done, gap] of cases) {
      const what = `${road}, ${name}`;
      let r;
      install();
      try {
        r = probe.writeCut(road, body);
      } finally {
        delete Object.prototype.count;
        delete Object.prototype.qty;
        delete Array.prototype[1];
      }
      assert.equal(r.thrown, done < n ? thrown : undefined, what);
      assert.equal(r.done, done, what);
      assert.equal(r.array.length, n, what);
      const own = Object.keys(r.array).map(Number);
      assert.deepEqual(own, [...Array(done).keys()].filter((i) => i !== gap), `${what}: elements in the array`);
      for (const i of own) assertSame(r.array[i], whole[i], `${what}: element ${i}`);
    }
  }
});

test('a list written into a holder: no road meets Array.prototype\'s chain, and a throw cuts it as it cuts an array', () => {
  const n = 6;
  // Elements without nested lists: those are arrays of the program's, assigned through the chain.
  const body = JSON.stringify(Array.from({ length: n }, (_, i) => ({ ...MINIMAL, name: `w${i}` })));
  const [whole] = probe.writeBothWays('wides', body);
  const thrown = new Error('thrown by the setter');
  let met = 0;
  const proxy = (onElement) => new Proxy(Object.prototype, {
    get(t, k, r) { met += 1; return Reflect.get(t, k, r); },
    has(t, k) { met += 1; return Reflect.has(t, k); },
    defineProperty(t, k, d) { met += 1; return Reflect.defineProperty(t, k, d); },
    getOwnPropertyDescriptor(t, k) { met += 1; return Reflect.getOwnPropertyDescriptor(t, k); },
    set(t, k, v, r) { met += 1; return onElement ? onElement(k, r) : Reflect.set(t, k, v, r); },
  });
  const chains = [
    ['a getter, a setter and a read-only value at every index', () => {
      const kinds = [{ get() { met += 1; } }, { set() { met += 1; } }, { value: 'read-only' }];
      for (let i = 0; i < n; i += 1) Object.defineProperty(Array.prototype, i, { configurable: true, ...kinds[i % 3] });
    }],
    ['a proxy replacing each element', () => Object.setPrototypeOf(Array.prototype, proxy((k, r) => {
      Object.defineProperty(r, k, { value: 'FAKE', writable: true, enumerable: true, configurable: true });
      return true;
    }))],
    ['a proxy refusing each element', () => Object.setPrototypeOf(Array.prototype, proxy(() => false))],
    ['a proxy watching', () => Object.setPrototypeOf(Array.prototype, proxy(null))],
  ];
  // [what, the element whose `count` setter throws, or none]
  const ends = [['whole', null, n], ['the element w3 throws', 'w3', 3]];
  for (const road of ['tape', 'each']) {
    for (const [chain, install] of chains) {
      for (const [end, at, done] of ends) {
        const what = `${road}, ${chain}, ${end}`;
        Object.defineProperty(Object.prototype, 'count', {
          configurable: true,
          set(v) {
            if (this.name === at) throw thrown;
            Object.defineProperty(this, 'count', { value: v, writable: true, enumerable: true, configurable: true });
          },
        });
        met = 0;
        let r;
        install();
        try {
          r = probe.writeCut(road, body, true);
        } finally {
          Object.setPrototypeOf(Array.prototype, Object.prototype);
          for (let i = 0; i < n; i += 1) delete Array.prototype[i];
          delete Object.prototype.count;
        }
        assert.equal(met, 0, `${what}: the chain met`);
        assert.equal(r.thrown, at ? thrown : undefined, what);
        assert.equal(r.done, done, what);
        assert.equal(Object.getPrototypeOf(r.array), null, what);
        assert.deepEqual(Object.keys(r.array), Object.keys(whole).slice(0, done), `${what}: elements in the holder`);
        for (let i = 0; i < done; i += 1) assertSame(r.array[i], whole[i], `${what}: element ${i}`);
      }
    }
  }
});

test('a property name that is no plain identifier still gets its property', () => {
  assertSame(bothWays('odd', { first: 'f', second: 2 }, 'odd'), { 'first "name"\\': 'f', '2nd': 2 }, 'odd');
  assertSame(bothWays('odd', { second: 3 }, 'odd'), { '2nd': 3 }, 'odd');
});

test('optional fields whose keys must appear take the fast road, null or not', () => {
  const cases = [
    ['all null', { code: null, qty: null, price: null, part: null, last: 1 }, { last: 1 }],
    ['all present', { code: 'c', qty: 0, price: 2.5, part: { code: 'p' }, last: 2 },
      { code: 'c', qty: 0, price: 2.5, part: { code: 'p' }, last: 2 }],
    ['mixed', { code: null, qty: 7, price: null, part: { code: 'q', qty: null }, last: 3 },
      { qty: 7, part: { code: 'q' }, last: 3 }],
  ];
  for (const [what, body, expected] of cases) assertSame(bothWays('keyed', body, what), expected, what);
});

test('an exception pending before the writer stays pending, and the writer reports the failed property', () => {
  const body = JSON.stringify({ intradayOrders: [{ marketType: '1', priceType: '0', orderPrice: 1, orgQty: 1,
    filledQty: 0, celQty: 0, canCancel: true }] });
  assert.deepStrictEqual(probe.writeUnderPendingException(body),
    { pending: true, code: 'PendingException', message: 'Failed to set property with field `marketType`' });
});

test('a builder that cannot be compiled (no stack left) leaves nothing pending: the value is written all the same', () => {
  // In a process of its own, so that no builder is compiled yet: the calls
  // made at the deepest frames of a recursion find no stack to compile with.
  // A list answer then is read whole instead of streamed.
  const script = `
    const probe = require(process.argv[1]);
    const [fn, body] = [process.argv[2], process.argv[3]];
    const outcomes = [];
    function dive() {
      try { dive(); } catch {}
      if (outcomes.length < 50) {
        try { outcomes.push(probe[fn](body)); } catch (e) { outcomes.push(e.name + ': ' + e.message); }
      }
    }
    dive();
    const expected = JSON.stringify(probe[fn](body));
    console.log(JSON.stringify(outcomes.map((o) => (JSON.stringify(o) === expected ? 'written' : o))));
  `;
  const orders = { intradayOrders: Array.from({ length: 300 }, (_, i) => ({ marketType: '1', priceType: '0',
    orderPrice: i, orgQty: i, filledQty: 0, celQty: 0, canCancel: true, orderNo: `N${i}` })) };
  for (const [fn, answer] of [['positionsFromJson', A.positions(2, 1)], ['intradayOrdersFromJson', orders]]) {
    const r = spawnSync(process.execPath, ['-e', script, probePath, fn, JSON.stringify(answer)], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), Array(50).fill('written'), fn);
  }
});

test('worker threads and the main thread each write with builders of their own', async () => {
  const body = JSON.stringify({ intradayOrders: Array.from({ length: 50 }, (_, i) => ({ marketType: '2',
    priceType: 4, orderPrice: i, orgQty: i, filledQty: 0, celQty: 0, canCancel: false, symbol: `s${i}` })) });
  const here = bothWays('orders', body, 'main thread');
  const inWorker = () => new Promise((resolve, reject) => {
    const w = new Worker(`const { parentPort, workerData } = require('node:worker_threads');
      const probe = require(workerData.probePath);
      parentPort.postMessage(probe.writeBothWays('orders', workerData.body));`,
    { eval: true, workerData: { probePath, body } });
    w.once('message', resolve);
    w.once('error', reject);
  });
  for (const [fast, each] of await Promise.all([inWorker(), inWorker()])) {
    assertSame(fast, here, 'worker');
    assertSame(each, here, 'worker');
  }
  assertSame(bothWays('orders', body, 'after the workers ended'), here, 'after the workers ended');
});

test('a worker ended while it converts a long list: the process lives on', async (t) => {
  // Long lists are lent to the builder: ending the worker while it writes (or
  // while a setter of its program spins inside the builder) used to abort the
  // whole process when the loan was taken back.
  for (const mode of ['plain', 'spin']) {
    await t.test(mode, () => {
      const r = spawnSync(process.execPath, [path.join(__dirname, '..', 'support', 'terminated-converter.js'),
        probePath, mode, '40'], { encoding: 'utf8', timeout: 120000 });
      assert.equal(r.signal, null, r.stderr.slice(-2000));
      assert.equal(r.status, 0, r.stderr.slice(-2000));
      assert.equal(r.stdout.trim(), 'survived 40');
    });
  }
});

// Each broken body fails read whole with a JSON reading failure, and streamed
// in batches of `batch` and of 256 with the very same text.
function failsAlikeStreamed(kind, broken, batch) {
  for (const [what, body] of broken) {
    let expected;
    assert.throws(() => probe.listRoad(kind, body), (e) => { expected = e.message; return true; }, what);
    assert.match(expected, /^Failed to read JSON: /, what);
    for (const b of [batch, 256]) {
      assert.throws(() => probe.listRoad(kind, body, b), (e) => e.message === expected, `${what}, batch ${b}`);
    }
  }
}

test('a list answer written while it is read gives what the list read whole gives, batch by batch', () => {
  const B = 4;  // the batch in which the list streams
  const wide = (i) => ({
    ...MINIMAL, name: `w${i}`, remark: i % 3 ? 'same' : null, count: i, side: i % 2 ? 'S' : 'B',
    ...(i % 4 ? { type: '4' } : {}),
    main: { code: `m\u00e9${i % 2}`, notes: i % 5 ? ['tab\there', `q"${i}\\`] : null },
    parts: Array.from({ length: i % 3 }, (_, j) => ({ code: `\ud83d\ude00${i}.${j}`, qty: j || null })),
    tags: i % 2 ? [`t${i}`, 't', '\u59d4\u8a17'] : null,
  });
  const wides = (n) => JSON.stringify({ wides: Array.from({ length: n }, (_, i) => wide(i)) });
  const cases = [
    ['no key', 'wides', '{}'], ['null', 'wides', '{"wides":null}'],
    ...[0, 1, B - 1, B, B + 1, 3 * B + 2].map((n) => [`${n} records`, 'wides', wides(n)]),
    ['many orders in the default batch', 'orders', JSON.stringify({ intradayOrders: Array.from({ length: 700 },
      (_, i) => ({ marketType: '1', priceType: '0', orderPrice: i / 8, orgQty: i, filledQty: 0, celQty: 0,
        canCancel: i % 2 === 0, orderNo: `N${i}`, symbol: i % 3 ? '2330' : null, errMsg: '\u59d4\u8a17' })) })],
  ];
  for (const [what, kind, body] of cases) {
    const whole = probe.listRoad(kind, body);
    assertSame(probe.listRoad(kind, body, B), whole, `${what}, batch ${B}`);
    assertSame(probe.listRoad(kind, body, 256), whole, `${what}, batch 256`);
  }

  // A broken body fails with the same text wherever the break is: inside the
  // first batch, inside a later one, after the list.
  const good = wides(3 * B + 2);
  const at = (k) => good.indexOf(`"name":"w${k}"`);
  const broken = [
    ['first batch', good.slice(0, at(1)) + '"count":true,' + good.slice(at(1))],
    ['later batch', good.slice(0, at(2 * B + 1)) + '"name":7,' + good.slice(at(2 * B + 1))],
    ['cut short in a later batch', good.slice(0, at(2 * B + 1) + 5)],
    ['after the list', `${good.slice(0, -1)},"wides":[]}`],
    ['trailing characters', `${good} x`],
    ['not a list', '{"wides":{}}'],
  ];
  failsAlikeStreamed('wides', broken, B);
});

test('an answer record whose list is written while it is read gives what the record read whole gives', () => {
  const B = 4;
  // Holding i with i % 3 detail rows; its texts vary so that the list's texts
  // and the record's other fields share the table.
  const holding = (i) => {
    const s = A.positionSummary(i, i % 3);
    if (i % 2) s.targetPrice = null;
    if (i % 4 === 1) s.positionDetails = null;
    return s;
  };
  const { positionSummaries: _, ...rest } = A.positions(0);
  const keys = Object.entries(rest);
  const before = Object.fromEntries(keys.slice(0, 10)), after = Object.fromEntries(keys.slice(10));
  // The list first, last, between the other fields, or with no other field.
  const shapes = [
    ['list last', (list) => ({ ...rest, ...list })],
    ['list first', (list) => ({ ...list, ...rest })],
    ['list between', (list) => ({ ...before, ...list, ...after, no: null, cost: 'a\u00e9"\\' })],
    ['list alone', (list) => list],
  ];
  const lists = [
    ['no key', {}], ['null', { positionSummaries: null }],
    ...[0, 1, B - 1, B, B + 1, 3 * B + 2].map((n) => [`${n} holdings`, {
      positionSummaries: Array.from({ length: n }, (_, i) => holding(i)) }]),
  ];
  for (const [shape, make] of shapes) {
    for (const [what, list] of lists) {
      const body = JSON.stringify(make(list));
      const whole = probe.listRoad('positions', body);
      assertSame(probe.listRoad('positions', body, B), whole, `${shape}, ${what}, batch ${B}`);
      assertSame(probe.listRoad('positions', body, 256), whole, `${shape}, ${what}, batch 256`);
      assertSame(probe.positionsFromJson(body), whole, `${shape}, ${what}, from JSON`);
    }
  }
  const many = JSON.stringify(A.positions(700, 2));
  assertSame(probe.listRoad('positions', many, 256), probe.listRoad('positions', many), 'many holdings, batch 256');

  // A broken body fails with the same text wherever the break is.
  const good = JSON.stringify({ ...before, positionSummaries: Array.from({ length: 3 * B + 2 }, (_, i) => holding(i)),
    ...after });
  const at = (k) => good.indexOf(`"symbol":"${2330 + k}"`);
  const broken = [
    ['first batch', good.slice(0, at(1)) + '"no":true,' + good.slice(at(1))],
    ['later batch', good.slice(0, at(2 * B + 1)) + '"positionDetails":{},' + good.slice(at(2 * B + 1))],
    ['cut short in a later batch', good.slice(0, at(2 * B + 1) + 5)],
    ['a field after the list', `${good.slice(0, -1)},"fee":7}`],
    ['the list twice', `${good.slice(0, -1)},"positionSummaries":[]}`],
    ['trailing characters', `${good} x`],
    ['not a list', '{"positionSummaries":{}}'],
  ];
  failsAlikeStreamed('positions', broken, B);
});

// Prototype properties that stop an assignment: ordinary assignment (as
// napi_set_named_property and napi_set_element do it) leaves the property off
// and goes on; a setter runs as often as on the plain road, and what it throws
// is what the caller gets.
test('a read-only, getter-only or setter property on a prototype: every road does what the plain road does', () => {
  const ack = N.ack('A1');
  const orders = JSON.stringify({ intradayOrders: Array.from({ length: 6 }, (_, i) => ({ marketType: '1',
    priceType: '0', orderPrice: i, orgQty: i, filledQty: 0, celQty: 0, canCancel: true, symbol: `${2330 + i}` })) });
  const positions = JSON.stringify(A.positions(5, 4));
  // [road, kind, write]; each kind's plain road is the reference.
  const roads = [
    ['arguments', 'ack', () => probe.writeOneRoad('args', 'ack', ack)],
    ['tape record', 'ack', () => probe.writeOneRoad('tape', 'ack', ack)],
    ['tape record with lists', 'positions', () => probe.writeOneRoad('tape', 'positions', positions)],
    ['tape list', 'orders', () => probe.writeOneRoad('tape', 'orders', orders)],
    ['streamed list', 'orders', () => probe.listRoad('orders', orders, 2)],
    ['streamed record', 'positions', () => probe.listRoad('positions', positions, 2)],
  ];
  const plain = { ack: () => probe.writeOneRoad('each', 'ack', ack),
    orders: () => probe.writeOneRoad('each', 'orders', orders),
    positions: () => probe.writeOneRoad('each', 'positions', positions) };
  const thrown = new Error('thrown by the setter');
  let runs = 0;
  const cases = [
    ['read-only Object.prototype.symbol', Object.prototype, 'symbol', { value: 'proto', writable: false }],
    ['getter-only Object.prototype.symbol', Object.prototype, 'symbol', { get: () => 'proto' }],
    ['a setter on Object.prototype.symbol', Object.prototype, 'symbol', { set() { runs += 1; } }],
    ['a throwing setter on Object.prototype.symbol', Object.prototype, 'symbol', { set() { runs += 1; throw thrown; } }],
    ['read-only Array.prototype[3]', Array.prototype, 3, { value: 'proto', writable: false }],
    ['getter-only Array.prototype[3]', Array.prototype, 3, { get: () => 'proto' }],
    ['a throwing setter on Array.prototype[3]', Array.prototype, 3, { set() { runs += 1; throw thrown; } }],
  ];
  // What a write gave (its value, or what it threw) and the setter's runs.
  // No array is grown while the prototype is changed.
  const outcome = (write) => {
    runs = 0;
    try {
      return { value: write(), runs };
    } catch (e) {
      return { threw: e === thrown ? 'the setter\'s exception' : `${e.name}: ${e.message}`, runs };
    }
  };
  for (const [what, proto, key, descriptor] of cases) {
    const got = {}, expected = {};
    Object.defineProperty(proto, key, { configurable: true, ...descriptor });
    try {
      for (const [kind, write] of Object.entries(plain)) expected[kind] = outcome(write);
      for (const [road, , write] of roads) got[road] = outcome(write);
    } finally {
      delete proto[key];
    }
    // The fixture shows the fault: the plain road left the property off.
    if (proto === Object.prototype && !expected.ack.threw) assert.equal(Object.hasOwn(expected.ack.value, 'symbol'), false);
    for (const [road, kind] of roads) {
      assert.equal(got[road].threw, expected[kind].threw, `${what}: ${road}`);
      assert.equal(got[road].runs, expected[kind].runs, `${what}: ${road}, setter runs`);
      if (!expected[kind].threw) assertSame(got[road].value, expected[kind].value, `${what}: ${road}`);
    }
  }
});

test('a setter of the program\'s that climbs to its caller finds nothing of the writer\'s', () => {
  const ack = N.ack('A1');
  const orders = JSON.stringify({ intradayOrders: Array.from({ length: 3000 }, (_, i) => ({ marketType: '1',
    priceType: '0', orderPrice: i, orgQty: i, filledQty: 0, celQty: 0, canCancel: true, symbol: `${i}` })) });
  // Sloppy, as a program's setter may be: it walks its callers and takes
  // every argument it finds there.
  const found = [];
  let runs = 0;
  const setter = new Function('found', 'count', `return function set(v) {
    count();
    for (let f = set.caller, k = 0; f && k < 8; f = f.caller, k++) found.push(...Array.from(f.arguments || []));
  };`)(found, () => { runs += 1; });
  Object.defineProperty(Object.prototype, 'symbol', { configurable: true, set: setter });
  try {
    probe.writeOneRoad('args', 'ack', ack);
    probe.writeOneRoad('tape', 'ack', ack);
    probe.writeOneRoad('tape', 'orders', orders);
    probe.listRoad('orders', orders, 256);
  } finally {
    delete Object.prototype.symbol;
  }
  assert.equal(runs, 2 + 2 * 3000);
  assert.deepEqual(found, []);
});
