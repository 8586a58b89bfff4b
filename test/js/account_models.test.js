'use strict';
// Account records as a program sees them: read from the broker's bodies and
// written as JavaScript values, through the test probe.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addonPath } = require('../support/addon');
const { throwsWith } = require('../support/throws');

const probe = require(path.join(path.dirname(addonPath), 'test', 'probe', 'tellsar_probe.node'));

const SUMMARY_KEYS = ['marginPositionMarketValueSum', 'shortPositionMarketValueSum', 'shortCollateralSum',
  'marginLimit', 'shortLimit', 'guaranteeAmountSum', 'marginAmountSum', 'shortAmountSum',
  'accountMaintenanceRate', 'settlementToday', 'settlementYesterday', 'settlementNet'];


test('account summary: declaration order whatever the JSON order, absent fields left off', () => {
  const reversed = Object.fromEntries(SUMMARY_KEYS.map((k, i) => [k, `v${i}`]).reverse());
  const all = probe.accountSummaryFromJson(JSON.stringify(reversed));
  assert.deepEqual(Object.keys(all), SUMMARY_KEYS);
  assert.deepEqual(Object.values(all), SUMMARY_KEYS.map((_, i) => `v${i}`));

  const some = probe.accountSummaryFromJson('{"settlementNet":"-1.5","marginLimit":"","shortLimit":null,"x":[{}]}');
  assert.deepEqual(Object.keys(some), ['marginLimit', 'settlementNet']);
  assert.deepEqual(some, { marginLimit: '', settlementNet: '-1.5' });
  assert.equal(Object.getPrototypeOf(some), Object.prototype);

  assert.deepEqual(probe.accountSummaryFromJson('{}'), {});
  assert.equal(probe.accountSummaryFromJson('null'), null);
  const fromArray = probe.accountSummaryFromJson(JSON.stringify(SUMMARY_KEYS.map((_, i) => (i % 2 ? null : `a${i}`))));
  assert.deepEqual(Object.keys(fromArray), SUMMARY_KEYS.filter((_, i) => i % 2 === 0));

  throwsWith(() => probe.accountSummaryFromJson('{"shortLimit":5}'), 'GenericFailure',
    'Failed to read JSON: invalid type: integer `5`, expected a string at line 1 column 16');
  throwsWith(() => probe.accountSummaryFromJson('true'), 'GenericFailure',
    'Failed to read JSON: invalid type: boolean `true`, expected struct AccountSummary at line 1 column 4');
});
