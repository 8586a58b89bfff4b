'use strict';
const assert = require('node:assert/strict');

// Asserts that fn throws an error with this code whose message is `message`
// (a string) or matches it (a RegExp).
function throwsWith(fn, code, message) {
  assert.throws(fn, (e) => {
    assert.equal(e.code, code, e.message);
    if (message instanceof RegExp) assert.match(e.message, message);
    else assert.equal(e.message, message);
    return true;
  });
}

module.exports = { throwsWith };
