'use strict';
// Local broker stand-in for the HTTP layer's tests: one plain HTTP and one
// HTTPS server on 127.0.0.1. Prints {"http":port,"https":port} on its first
// line and exits when its standard input closes.
//
//   node server.js [cert.pem key.pem]
//
// Routes (on both servers):
//   /echo...             200, body: request line, headers as received, blank line, body
//   /status/<code>?body= that status; the body is the query's text (none for 204)
//   /big/<n>?status=     200 (or that status) with n bytes of "a"
//   /gzip, /br           200 with {"enc":"..."} compressed that way
//   /raw/truncated       200 announcing 100 bytes, sending 3, then closing
//   /raw/badutf8         200 with invalid UTF-8 in its body
//   /raw/silent          no answer, the connection left open
//   /raw/stalled         200 announcing 100 bytes, sending 3, the connection left open
//   /raw/interim         "102 Processing" every 100 ms, never a final answer
//   /raw/trickle/<n>     200 with n bytes of "a", one every 100 ms
//   /raw/smuggle         200 with the body {} and, 50 ms later, a second answer
//                        {"smuggled":true} nobody asked for
//   /raw/drop            closes the connection without answering (counted)
//   /raw/coded/<name>    200 {"enc":...} under a Content-Encoding, the coded
//                        bytes cut or padded as <name> says (see `coded`)
//   /cookie              200 with Set-Cookie and two X-Multi headers
//   /hops/<n>            307 to /hops/<n-1> until 0, then as /echo
//   /cross               302 to the same server under the name "localhost"
//   /moved               302 without a Location
//   /stats               "http=<connections> https=<connections> drops=<n>"

const http = require('http');
const https = require('https');
const fs = require('fs');
const zlib = require('zlib');

const counts = { http: 0, https: 0, drops: 0 };

// Coded bodies for /raw/coded/<name>: [Content-Encoding, bytes].
function coded(name) {
  const plain = Buffer.from(JSON.stringify({ enc: name, pad: 'x'.repeat(4000) }));
  const gzip = zlib.gzipSync(plain);
  const br = zlib.brotliCompressSync(plain);
  return {
    'gzip-whole': ['gzip', gzip],
    'gzip-no-trailer': ['gzip', gzip.subarray(0, gzip.length - 8)],
    'gzip-cut': ['gzip', gzip.subarray(0, gzip.length >> 1)],
    'gzip-then-junk': ['gzip', Buffer.concat([gzip, Buffer.from('junk')])],
    'br-cut': ['br', br.subarray(0, br.length >> 1)],
    'gzip-then-br': ['gzip, br', zlib.brotliCompressSync(gzip)],
    'zstd': ['zstd', plain],
  }[name];
}

function echoText(req, body) {
  let text = `${req.method} ${req.url} HTTP/${req.httpVersion}\r\n`;
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    text += `${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}\r\n`;
  }
  return text + '\r\n' + body;
}

function handle(req, res, port) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('latin1');
    const [pathname, search] = req.url.split('?', 2);
    const query = new URLSearchParams(search || '');
    const parts = ['', ...pathname.replace(/^\/+/, '').split('/')];
    const route = parts[1];
    if (route === 'echo' || (route === 'hops' && parts[2] === '0')) {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(Buffer.from(echoText(req, body), 'latin1'));
    } else if (route === 'status') {
      const code = Number(parts[2]);
      const text = query.get('body') || '';
      res.writeHead(code, { 'Content-Type': 'application/json' });
      res.end(code === 204 ? undefined : text);
    } else if (route === 'big') {
      const n = Number(parts[2]);
      res.writeHead(Number(query.get('status') || 200), { 'Content-Type': 'text/plain', 'Content-Length': n });
      const block = Buffer.alloc(65536, 'a');
      let left = n;
      const pump = () => {
        while (left > 0) {
          const part = block.subarray(0, Math.min(left, block.length));
          left -= part.length;
          if (!res.write(part)) return res.once('drain', pump);
        }
        res.end();
      };
      pump();
    } else if (route === 'gzip' || route === 'br') {
      const plain = Buffer.from(JSON.stringify({ enc: route }));
      const packed = route === 'gzip' ? zlib.gzipSync(plain) : zlib.brotliCompressSync(plain);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Encoding': route });
      res.end(packed);
    } else if (route === 'raw') {
      const sock = req.socket;
      const head = (length, more = '') =>
        `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n${more}Content-Length: ${length}\r\n\r\n`;
      if (parts[2] === 'truncated') {
        sock.write('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\nabc');
        sock.destroy();
      } else if (parts[2] === 'silent') {
        // nothing
      } else if (parts[2] === 'stalled') {
        sock.write(head(100) + 'abc');
      } else if (parts[2] === 'interim') {
        const timer = setInterval(() => sock.write('HTTP/1.1 102 Processing\r\n\r\n'), 100);
        sock.on('close', () => clearInterval(timer));
      } else if (parts[2] === 'trickle') {
        let left = Number(parts[3]);
        sock.write(head(left));
        const timer = setInterval(() => {
          sock.write('a');
          if (--left === 0) clearInterval(timer);
        }, 100);
        sock.on('close', () => clearInterval(timer));
      } else if (parts[2] === 'smuggle') {
        sock.write(head(2) + '{}');
        setTimeout(() => sock.write(head(17) + '{"smuggled":true}'), 50);
      } else if (parts[2] === 'drop') {
        counts.drops += 1;
        sock.destroy();
      } else if (parts[2] === 'coded') {
        const [encoding, bytes] = coded(parts[3]);
        sock.write(head(bytes.length, `Content-Encoding: ${encoding}\r\n`));
        sock.write(bytes);
      } else {
        const payload = Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]);
        sock.write(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${payload.length}\r\n\r\n`);
        sock.write(payload);
      }
    } else if (route === 'cookie') {
      res.setHeader('Set-Cookie', ['session=SECRET']);
      res.setHeader('X-Multi', ['first', 'second']);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{}');
    } else if (route === 'hops') {
      res.writeHead(307, { Location: `/hops/${Number(parts[2]) - 1}` });
      res.end();
    } else if (route === 'cross') {
      res.writeHead(302, { Location: `http://localhost:${port}/echo`, 'Content-Type': 'text/plain' });
      res.end('{"moved":true}');
    } else if (route === 'moved') {
      res.writeHead(302, { 'Content-Type': 'text/plain' });
      res.end();
    } else if (route === 'stats') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(`http=${counts.http} https=${counts.https} drops=${counts.drops}`);
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('Not Found');
    }
  });
}

function listen(server, kind) {
  server.keepAliveTimeout = 60000;
  server.on(kind === 'https' ? 'secureConnection' : 'connection', () => { counts[kind] += 1; });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function main() {
  const plain = http.createServer((req, res) => handle(req, res, plain.address().port));
  const ports = { http: await listen(plain, 'http'), https: 0 };
  if (process.argv.length >= 4) {
    const secure = https.createServer(
      { cert: fs.readFileSync(process.argv[2]), key: fs.readFileSync(process.argv[3]) },
      (req, res) => handle(req, res, secure.address().port));
    ports.https = await listen(secure, 'https');
  }
  process.stdout.write(JSON.stringify(ports) + '\n');
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}

main();
