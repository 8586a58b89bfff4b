'use strict';
// What the kernel holds on a loopback TCP connection of this machine.
const fs = require('node:fs');

// { send, receive } for the IPv4 connection from port `from` to port `to`:
// `send` the bytes sent but not yet acknowledged, `receive` those arrived but
// not yet read; null once the connection has left the kernel's table (as a
// reset that reaches it takes it out).
function queues(from, to) {
  const port = (p) => `:${p.toString(16).toUpperCase().padStart(4, '0')}`;
  for (const line of fs.readFileSync('/proc/net/tcp', 'latin1').split('\n').slice(1)) {
    const [, local = '', remote = '', , both = ''] = line.trim().split(/\s+/);
    if (local.endsWith(port(from)) && remote.endsWith(port(to))) {
      const [send, receive] = both.split(':').map((n) => parseInt(n, 16));
      return { send, receive };
    }
  }
  return null;
}

module.exports = { queues };
