'use strict';
// Requests that once ended or misled the service: garbage targets on both
// the plain and the upgrade path, foreign Host names, big bodies, too many
// connections, port values outside 1..65535, handlers that throw, one
// neighbour taking every connection or flooding requests (and the log), and
// WebSocket peers that went quiet.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { runtime, request, until, startService, stopService } = require('./support');
const { parsePort } = require(path.join(runtime, 'daemon', 'src', 'config'));

let svc;
before(async () => { svc = await startService(); });
after(() => stopService(svc));

// Sends raw bytes and resolves with whatever comes back before the close (or after a bound).
function raw(port, bytes) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    let got = '';
    s.on('data', (c) => { got += c; });
    s.on('error', () => resolve(got));
    s.on('close', () => resolve(got));
    s.setTimeout(3000, () => s.destroy());
    s.end(bytes);
  });
}

test('no request target, valid or not, ends the service', async () => {
  const fixed = ['//', '/\\\\', 'http://', '//[', '//%zz', '/ws', '/phone/ws', '*', 'x', '/%00', '/..%2f..%2f', `/${'a'.repeat(9000)}`,
    '//user@:99999', 'http://[::1', '/pair?t=%', '/icon?app=%ff'];
  const random = [];
  let seed = 7;
  const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed; };
  for (let i = 0; i < 150; i++) {
    const len = 1 + (rnd() % 40);
    const bytes = crypto.createHash('sha256').update(String(rnd())).digest('latin1').repeat(2).slice(0, len);
    // Header-safe garbage: no spaces, CR or LF inside the target.
    random.push(bytes.replace(/[\s\r\n]/g, '_'));
  }
  for (const target of fixed.concat(random)) {
    for (const upgrade of [false, true]) {
      const head = `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${svc.port}\r\n` + (upgrade
        ? 'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n'
        : '') + '\r\n';
      await raw(svc.port, Buffer.from(head, 'latin1'));
    }
  }
  // Whole garbage, not even a request line.
  for (let i = 0; i < 20; i++) await raw(svc.port, crypto.randomBytes(1 + (rnd() % 2000)));
  assert.equal(svc.child.exitCode, null, svc.child.output.slice(-2000));
  assert.equal((await request(svc.port, 'GET', '/healthz')).status, 200);
});

test('only our own names in Host, with the port', async () => {
  const cases = [
    [`127.0.0.1:${svc.port}`, 200], [`localhost:${svc.port}`, 200], [`[::1]:${svc.port}`, 200], [`LOCALHOST:${svc.port}`, 200],
    [`evil.example:${svc.port}`, 421], ['127.0.0.1', 421], [`127.0.0.1:${svc.port + 1}`, 421], [`192.168.1.5:${svc.port}`, 421],
    [`127.0.0.1.nip.io:${svc.port}`, 421],
  ];
  for (const [host, status] of cases) {
    assert.equal((await request(svc.port, 'GET', '/healthz', { headers: { Host: host } })).status, status, host);
  }
  assert.match(await raw(svc.port, 'GET /healthz HTTP/1.0\r\n\r\n'), /^HTTP\/1.1 421/, 'no Host at all');
  const upgrade = await raw(svc.port, `GET /ws HTTP/1.1\r\nHost: evil.example:${svc.port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n`
    + `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: Bearer ${svc.token}\r\n\r\n`);
  assert.match(upgrade, /^HTTP\/1.1 421/);
});

test('in LAN mode the machine\'s own addresses are accepted too', async () => {
  const os = require('node:os');
  const lan = Object.values(os.networkInterfaces()).flat().find((a) => !a.internal && a.family === 'IPv4');
  const s = await startService({ env: { LUMARIC_BIND: '0.0.0.0' } });
  try {
    assert.equal((await request(s.port, 'GET', '/healthz', { headers: { Host: `evil.example:${s.port}` } })).status, 421);
    assert.equal((await request(s.port, 'GET', '/healthz')).status, 200);
    if (lan) assert.equal((await request(s.port, 'GET', '/healthz', { headers: { Host: `${lan.address}:${s.port}` } })).status, 200);
  } finally {
    await stopService(s);
  }
});

test('bodies over the limit get 413, not a reset', async () => {
  const auth = { Authorization: `Bearer ${svc.token}`, 'Content-Type': 'application/json' };
  for (const size of [65 * 1024, 2 * 1024 * 1024]) {
    const r = await request(svc.port, 'POST', '/api/settings/awake', { headers: auth, body: JSON.stringify({ mode: 'x'.repeat(size) }) });
    assert.equal(r.status, 413, String(size));
  }
  const ok = await request(svc.port, 'POST', '/api/settings/awake', { headers: auth, body: '{"mode":"net"}' });
  assert.equal(ok.status, 200);
});

test('the number of connections is bounded, and the service still answers afterwards', async () => {
  const socks = [];
  for (let i = 0; i < 140; i++) {
    // From five addresses, each within its own share.
    const s = net.connect({ port: svc.port, host: '127.0.0.1', localAddress: `127.0.0.${3 + (i % 5)}` });
    s.on('error', () => {});
    s.gone = false;
    s.on('close', () => { s.gone = true; });
    socks.push(s);
  }
  await until(() => socks.filter((s) => s.gone).length >= 140 - 128, 'connections beyond the bound closed');
  for (const s of socks) s.destroy();
  await until(async () => (await request(svc.port, 'GET', '/healthz').catch(() => ({}))).status === 200, 'answers again');
});

test('LUMARIC_PORT: digits only, 1..65535, else 7788 with one warning', async () => {
  const cases = [[undefined, 7788, 0], ['8080', 8080, 0], ['08080', 8080, 0], ['1', 1, 0], ['65535', 65535, 0],
    ['0', 7788, 1], ['-1', 7788, 1], ['70000', 7788, 1], ['+9000', 7788, 1], [' 8080', 7788, 1], ['80a', 7788, 1], ['', 7788, 1],
    ['000000008080', 7788, 1]];
  for (const [value, port, warnings] of cases) {
    const said = [];
    assert.equal(parsePort(value, (t) => said.push(t)), port, String(value));
    assert.equal(said.length, warnings, String(value));
  }
});

test('Host and Origin names, loopback and LAN mode', () => {
  const { HostCheck } = require(path.join(runtime, 'daemon', 'src', 'hosts'));
  const interfaces = () => ['192.168.1.5', 'fd00::5'];
  const loop = new HostCheck(7788, '127.0.0.1', { interfaces });
  const lan = new HostCheck(7788, '0.0.0.0', { interfaces });
  const cases = [
    ['127.0.0.1:7788', true, true], ['localhost:7788', true, true], ['[::1]:7788', true, true],
    ['192.168.1.5:7788', false, true], ['[fd00::5]:7788', false, true], ['[FD00::5]:7788', false, true],
    ['192.168.1.6:7788', false, false], ['192.168.1.5:7789', false, false], ['192.168.1.5', false, false],
    ['evil.example:7788', false, false], ['127.0.0.1:7788@evil', false, false], ['[::1:7788', false, false],
  ];
  for (const [host, inLoop, inLan] of cases) {
    assert.equal(loop.allows(host), inLoop, `loopback ${host}`);
    assert.equal(lan.allows(host), inLan, `lan ${host}`);
  }
  const origins = [
    ['http://192.168.1.5:7788', '192.168.1.5:7788', true], ['http://192.168.1.5:7788', '127.0.0.1:7788', false],
    ['https://192.168.1.5:7788', '192.168.1.5:7788', false], ['http://192.168.1.5:7788/x', '192.168.1.5:7788', false],
    ['null', '192.168.1.5:7788', false], ['http://evil.example:7788', 'evil.example:7788', false],
  ];
  for (const [origin, host, ok] of origins) assert.equal(lan.allowsOrigin(origin, host), ok, `${origin} for ${host}`);
});

test('an exception in a request handler is logged without its message and answered 500', async () => {
  // A status that is an object String() cannot print, typed as the secret it might have been.
  const body = JSON.stringify({ projects: [{ name: 'p', status: { toString: 'typed-secret-5c1', valueOf: 1 } }] });
  const r = await request(svc.port, 'POST', '/api/state', { headers: { Authorization: `Bearer ${svc.token}` }, body });
  assert.equal(r.status, 500);
  await until(() => /request failed: POST \/api\/state: TypeError at \S+/.test(svc.child.output), 'logged');
  assert.ok(!svc.child.output.includes('typed-secret-5c1'));
  assert.equal((await request(svc.port, 'GET', '/healthz')).status, 200);
});

// A plain socket from another loopback address: a neighbour, as the service sees it.
function neighbour(port) {
  const s = net.connect({ port, host: '127.0.0.1', localAddress: '127.0.0.2' });
  s.on('error', () => {});
  s.gone = false;
  s.on('close', () => { s.gone = true; });
  return s;
}

test('one address gets a share of the connections, unfinished headers are cut off, and requests have a rate', async () => {
  const socks = Array.from({ length: 40 }, () => neighbour(svc.port));
  for (const s of socks) s.write(`GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${svc.port}\r\n`);
  await until(() => socks.filter((s) => s.gone).length >= 40 - 32, 'connections past the share closed');
  assert.equal((await request(svc.port, 'GET', '/healthz', { agent: false })).status, 200, 'this computer still gets in');
  await until(() => socks.every((s) => s.gone), 'the rest cut off when their headers do not come', 1000);

  const agent = new http.Agent({ keepAlive: true, maxSockets: 16, localAddress: '127.0.0.2' });
  const statuses = await Promise.all(Array.from({ length: 300 }, () => request(svc.port, 'GET', '/nothing', { agent }).then((x) => x.status)));
  const refused = statuses.filter((s) => s === 429).length;
  assert.ok(refused >= 50, `${refused} of 300 refused`);
  assert.equal(statuses.filter((s) => s !== 429 && s !== 404).length, 0);
  assert.equal((await request(svc.port, 'GET', '/healthz', { agent })).status, 200, '/healthz is not counted');
  agent.destroy();
});

test('the log keeps to its rate and says how much it left out', async () => {
  const s = await startService();
  try {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });
    await Promise.all(Array.from({ length: 600 }, () => request(s.port, 'GET', '/healthz', { agent })));
    agent.destroy();
    const logged = () => s.child.output.split('\n').filter((l) => l.includes('GET /healthz')).length;
    assert.ok(logged() < 300, `${logged()} of 600 requests logged`);
    // Each time lines pass again, and after a quiet second, the count of those left out.
    const left = () => [...s.child.output.matchAll(/\((\d+) log lines suppressed\)/g)].reduce((n, m) => n + Number(m[1]), 0);
    await until(() => left() + logged() >= 600, 'every request logged or counted');
    assert.ok(left() > 0);
  } finally {
    await stopService(s);
  }
});

test('heartbeat: a peer that neither answers nor takes bytes is cut off; one that pongs or reads stays; a phone must answer', () => {
  const { Heartbeat } = require(path.join(runtime, 'daemon', 'src', 'heartbeat'));
  const { EventEmitter } = require('node:events');
  const peer = () => Object.assign(new EventEmitter(), { OPEN: 1, readyState: 1, pings: 0, cut: false, _socket: { bytesWritten: 0, writableLength: 0 },
    ping() { this.pings++; }, terminate() { this.cut = true; this.readyState = 3; } });
  const dead = [];
  let now = 0;
  const hb = new Heartbeat({ pingMs: 1e9, deadMs: 20000, onDead: (ws) => dead.push(ws), now: () => now });
  const [quiet, ponger, reader, stuck, frozen, phone] = [peer(), peer(), peer(), peer(), peer(), peer()];
  for (const ws of [quiet, ponger, reader, stuck]) hb.watch(ws);
  for (const ws of [frozen, phone]) hb.watch(ws, { deadMs: 15000, answersOnly: true });
  const cutAt = new Map();
  for (now = 5000; now <= 30000; now += 5000) {
    ponger.emit('pong');
    phone.emit('message');
    for (const ws of [reader, frozen]) ws._socket.bytesWritten += 1000;  // the kernel takes what is sent
    stuck._socket.bytesWritten += 1000;             // queued, never taken
    stuck._socket.writableLength += 1000;
    hb.tick();
    for (const ws of [quiet, stuck, frozen]) if (ws.cut && !cutAt.has(ws)) cutAt.set(ws, now);
  }
  hb.stop();
  assert.deepEqual([quiet.cut, ponger.cut, reader.cut, stuck.cut, frozen.cut, phone.cut], [true, false, false, true, true, false]);
  assert.deepEqual(dead, [frozen, quiet, stuck]);
  assert.equal(cutAt.get(frozen), 20000, 'a frozen phone goes after 15 s without an answer');
  assert.equal(cutAt.get(quiet), 25000);
  assert.ok(ponger.pings >= 5, 'pinged every round');
});
