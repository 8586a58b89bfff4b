'use strict';
// What the tests against the simulated broker share: the values of a request's
// header, and a logged-in CoreSdk whose recorded requests start after its login.
const S = require('./scenarios');
const { customer } = require('./certs');

function header(req, name) {
  return req.headers.filter(([k]) => k.toLowerCase() === name.toLowerCase()).map(([, v]) => v);
}

// Scripts the broker with the login answers and `routes`, logs a new CoreSdk in,
// and returns it with `sent()`, the requests made since.
async function loggedIn(broker, CoreSdk, routes = {}) {
  await broker.script({ ...S.loginRoutes(), ...routes });
  const sdk = new CoreSdk(broker.url);
  sdk.login(customer.nationalId, 'pw', customer.file3des(), customer.password3des);
  const skip = (await broker.requests()).length;
  return { sdk, sent: async () => (await broker.requests()).slice(skip) };
}

module.exports = { header, loggedIn };
