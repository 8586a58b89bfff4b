'use strict';
// Loads the built addon (see README: `npm run demo` or `npm test` builds it).
const path = require('node:path');

module.exports = require(process.env.TELLSAR_SDK_ADDON ||
  path.join(__dirname, 'build', 'tellsar_sdk.node'));
