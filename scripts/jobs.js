'use strict';
// How many jobs a build or a test run uses: the machine's cores, 2 to 8.
const os = require('node:os');

const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
module.exports = Math.max(2, Math.min(8, cores || 2));

if (require.main === module) console.log(module.exports);
