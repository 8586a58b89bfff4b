'use strict';
// A child process whose worker thread is blocked in login against a broker
// that reads the request and never answers. Once the request is read, the
// main thread ends the worker: `node blocked-worker.js exit|terminate`.
// Exit status 7 says the main thread got through.
const net = require('node:net');
const { Worker } = require('node:worker_threads');
const { addonPath } = require('./addon');
const { customer } = require('./certs');

const mode = process.argv[2];
const server = net.createServer((socket) => {
  socket.once('data', async () => {
    if (mode === 'exit') process.exit(7);
    await worker.terminate();
    process.exit(7);
  });
});
let worker;
server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}`;
  worker = new Worker(`
    const { CoreSdk } = require(${JSON.stringify(addonPath)});
    new CoreSdk(${JSON.stringify(url)}).login(${JSON.stringify(customer.nationalId)}, 'pw',
      ${JSON.stringify(customer.file3des())}, ${JSON.stringify(customer.password3des)});
  `, { eval: true });
  worker.on('error', () => {});
});
