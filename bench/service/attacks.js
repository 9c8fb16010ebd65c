'use strict';
// Reruns the attacks that a paired phone or a neighbour on the network can
// make on the service, on loopback only, and prints what each one did: is
// the service still there and answering within a second, its peak memory,
// how much it logged, how many helpers it ran. Not a test: figures to read.
//   node bench/service/attacks.js [--runtime DIR] [--seconds N] [NAME...]
// DIR is a built runtime (default build/Vemo.app/Contents/Resources/runtime);
// N scales the long attacks (default 20 s). Neighbours come from 127.0.0.2,
// so the app's own requests from 127.0.0.1 can be told apart.
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');

const top = path.join(__dirname, '..', '..');
const argv = process.argv.slice(2);
const opt = (name, dflt) => { const i = argv.indexOf(name); return i >= 0 ? argv.splice(i, 2)[1] : dflt; };
process.env.VEMO_RUNTIME = path.resolve(opt('--runtime', path.join(top, 'build', 'Vemo.app', 'Contents', 'Resources', 'runtime')));
const SECONDS = Number(opt('--seconds', '20'));
const support = require('../../tests/app/service/support');
const { WebSocket, FAKE_HELPER, request, openPhone, childrenOf: children } = support;
const LINGER = path.join(__dirname, 'linger-helper.sh');
const NEIGHBOUR = '127.0.0.2';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function status(pid, key) {
  try {
    const m = new RegExp(`${key}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}
// The service as the app starts it: its output appended to a log file.
async function startService({ env = {} } = {}) {
  const os = require('node:os');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-attack-'));
  const logFile = path.join(home, 'daemon.log');
  const fd = fs.openSync(logFile, 'a');
  const port = await support.freePort();
  const { spawn } = require('node:child_process');
  const child = spawn(process.execPath, ['daemon/src/index.js'], {
    cwd: process.env.VEMO_RUNTIME, env: { ...process.env, LUMARIC_HOME: home, LUMARIC_PORT: String(port), ...env }, stdio: ['ignore', fd, fd],
  });
  fs.closeSync(fd);
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  const svc = { child, home, port, logFile };
  for (let i = 0; i < 200; i++) {
    if (await health(svc) !== null) {
      svc.token = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8')).token;
      return svc;
    }
    if (child.exitCode !== null) break;
    await sleep(50);
  }
  child.kill();
  throw new Error('service did not start');
}

async function stopService(svc) {
  if (svc.child.exitCode === null && svc.child.signalCode === null) svc.child.kill('SIGTERM');
  await svc.child.exited;
  fs.rmSync(svc.home, { recursive: true, force: true });
}

const logBytes = (svc) => { try { return fs.statSync(svc.logFile).size; } catch { return 0; } };
const peakMB = (svc) => Math.round(status(svc.child.pid, 'VmHWM') / 1024);
const rssMB = (svc) => Math.round(status(svc.child.pid, 'VmRSS') / 1024);

// GET /healthz from 127.0.0.1 on a new connection, with the app's 1.5 s
// bound: milliseconds, or null when it did not answer 200.
function health(svc, bound = 1500) {
  const t0 = Date.now();
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port: svc.port, path: '/healthz', agent: false, timeout: bound }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode === 200 ? Date.now() - t0 : null));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(null));
  });
}

async function verdict(svc, extra) {
  const alive = svc.child.exitCode === null && svc.child.signalCode === null;
  const ms = alive ? await health(svc, 1000) : null;
  return { alive, answersWithin1s: ms !== null, peakMB: peakMB(svc), logKB: Math.round(logBytes(svc) / 1024), ...extra };
}

function fakeEnv(extra = {}) {
  return { LUMARIC_HELPER: FAKE_HELPER, ...extra };
}

async function watching(phone, kind = 'window', id = 42) {
  phone.send({ t: 'watch', kind, id, fps: 30 });
  for (let i = 0; i < 200 && !phone.texts.some((m) => m.t === 'started' || m.t === 'ended'); i++) await sleep(10);
}

// A raw socket from the neighbour's address.
function neighbourSocket(port) {
  const s = net.connect({ port, host: '127.0.0.1', localAddress: NEIGHBOUR });
  s.on('error', () => {});
  return s;
}

const attacks = {
  // A view-only phone sends a command nested 6000 deep; a helper answers `windows` with [null].
  async deep() {
    const svc = await startService({ env: fakeEnv() });
    await request(svc.port, 'POST', '/api/settings/control', { headers: { Authorization: `Bearer ${svc.token}` }, body: '{"mode":"off"}' });
    const p = await openPhone(svc);
    await watching(p);
    p.ws.send(`{"type":"view","a":${'['.repeat(6000)}${']'.repeat(6000)}}`);
    await sleep(500);
    const r = await verdict(svc, { answer: p.texts.filter((m) => m.t === 'error').map((m) => m.message).join(' ') || '-' });
    await stopService(svc).catch(() => {});
    const svc2 = await startService({ env: fakeEnv({ FAKE_WINDOWS: '[null]' }) });
    const p2 = await openPhone(svc2);
    p2.send({ t: 'list' });
    await sleep(800);
    const r2 = await verdict(svc2, { answer: JSON.stringify(p2.texts.find((m) => m.t === 'list') || null) });
    await stopService(svc2).catch(() => {});
    return { deepCommand: r, windowsNull: r2 };
  },

  // 128 sockets from one neighbour send their headers a byte a second and reopen when closed.
  async slowloris() {
    const svc = await startService({ env: fakeEnv() });
    let stop = false;
    let opened = 0;
    const open = () => {
      if (stop) return;
      opened++;
      const s = neighbourSocket(svc.port);
      const head = `GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${svc.port}\r\n`;
      let i = 0;
      const t = setInterval(() => { if (i < head.length) s.write(head[i++]); else s.write('X-a: b\r\n'); }, 1000);
      s.on('close', () => { clearInterval(t); setTimeout(open, 50); });
    };
    for (let i = 0; i < 128; i++) open();
    await sleep(3000);
    let ok = 0, tries = 0;
    const until = Date.now() + SECONDS * 1000;
    while (Date.now() < until) {
      tries++;
      if (await health(svc) !== null) ok++;
      await sleep(500);
    }
    stop = true;
    const r = await verdict(svc, { healthz: `${ok} of ${tries}`, socketsOpened: opened });
    await stopService(svc).catch(() => {});
    return r;
  },

  // A neighbour sends requests as fast as the service answers them, 32 at a
  // time on each of 16 keep-alive connections.
  async logflood() {
    const svc = await startService({ env: fakeEnv() });
    let stop = false;
    let sent = 0;
    const conn = () => {
      if (stop) return;
      const s = neighbourSocket(svc.port);
      const req = `GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:${svc.port}\r\n\r\n`;
      let waiting = 0;
      const round = () => { if (!stop) { s.write(req.repeat(32)); waiting += 32; sent += 32; } };
      s.on('connect', round);
      s.on('data', (c) => {
        waiting -= (String(c).match(/HTTP\/1\.1 /g) || []).length;
        if (waiting <= 0) round();
      });
      s.on('close', () => setTimeout(conn, 20));
    };
    for (let i = 0; i < 16; i++) conn();
    const lat = [];
    const until = Date.now() + SECONDS * 1000;
    while (Date.now() < until) { lat.push(await health(svc)); await sleep(500); }
    stop = true;
    const answered = lat.filter((x) => x !== null);
    const r = await verdict(svc, { requestsSent: sent, healthz: `${answered.length} of ${lat.length}`,
      healthzMaxMs: answered.length ? Math.max(...answered) : null, logMB: +(logBytes(svc) / 1e6).toFixed(2) });
    await stopService(svc).catch(() => {});
    return r;
  },

  // 8 paired phones open the socket and go quiet; a ninth tries once a second.
  // "quiet": answer pings (a WebSocket library) or not even that (a raw socket that stops reading).
  async silent() {
    const out = {};
    for (const how of ['pong', 'raw']) {
      const svc = await startService({ env: fakeEnv() });
      const held = [];
      for (let i = 0; i < 8; i++) {
        const p = await openPhone(svc);
        if (how === 'raw') p.ws._socket.pause();
        held.push(p);
      }
      const t0 = Date.now();
      let admitted = null;
      while (Date.now() - t0 < Math.max(60, SECONDS * 3) * 1000) {
        try { const p = await openPhone(svc); admitted = (Date.now() - t0) / 1000; p.ws.close(); break; } catch { await sleep(1000); }
      }
      out[how] = await verdict(svc, { ninthAdmittedAfterS: admitted === null ? 'never' : admitted.toFixed(1) });
      for (const p of held) p.ws.terminate();
      await stopService(svc).catch(() => {});
    }
    return out;
  },

  // 140 drags a second of 60 KB each, to a helper that takes 120 ms per drag.
  async drags() {
    const svc = await startService({ env: fakeEnv({ FAKE_DRAG_MS: '120', FAKE_RECORD_BYTES: '100' }) });
    const base = rssMB(svc);
    const p = await openPhone(svc);
    await watching(p);
    const pad = 'x'.repeat(60 * 1024);
    const msg = JSON.stringify({ type: 'drag', x0: 0.1, y0: 0.1, x1: 0.9, y1: 0.9, pad });
    const until = Date.now() + SECONDS * 1000;
    while (Date.now() < until && p.ws.readyState === WebSocket.OPEN) {
      for (let i = 0; i < 14; i++) p.ws.send(msg);
      await sleep(100);
    }
    const r = await verdict(svc, { baseMB: base, closed: p.ws.readyState !== WebSocket.OPEN, answers: [...new Set(p.texts.map((m) => m.t))].join(',') });
    p.ws.terminate();
    await stopService(svc).catch(() => {});
    return r;
  },

  // A helper writes "@" lines as fast as it can while the phone stops reading.
  async events() {
    const svc = await startService({ env: fakeEnv({ FAKE_EVENTS: '2000', FAKE_RECORD_BYTES: '100' }) });
    const p = await openPhone(svc);
    p.ws._socket.pause();
    p.send({ t: 'watch', kind: 'window', id: 42, fps: 30 });
    await sleep(SECONDS * 1000 * 1.8);
    const r = await verdict(svc, {});
    p.ws.terminate();
    await stopService(svc).catch(() => {});
    return r;
  },

  // A helper's record header announces 64 MiB (and the bytes follow); another writes garbage.
  async records() {
    const out = {};
    for (const [name, env] of [['header64MiB', { FAKE_FIRST_RECORD: String(64 * 1024 * 1024) }], ['garbage', { FAKE_GARBAGE: '1' }]]) {
      const svc = await startService({ env: fakeEnv(env) });
      const p = await openPhone(svc);
      await watching(p);
      await sleep(3000);
      const ended = p.texts.find((m) => m.t === 'ended');
      out[name] = await verdict(svc, { phoneTold: ended ? ended.message : '(nothing)' });
      p.ws.terminate();
      await stopService(svc).catch(() => {});
    }
    return out;
  },

  // 140 "watch" a second from one phone, and 120 parallel /icon requests, with helpers that take their time to go.
  async helpers() {
    const svc = await startService({ env: { LUMARIC_HELPER: LINGER } });
    const p = await openPhone(svc);
    let peak = 0;
    const sample = setInterval(() => { peak = Math.max(peak, children(svc.child.pid)); }, 50);
    const until = Date.now() + Math.min(SECONDS, 10) * 1000;
    while (Date.now() < until && p.ws.readyState === WebSocket.OPEN) {
      for (let i = 0; i < 14; i++) p.send({ t: 'watch', kind: 'display', fps: 30 });
      await sleep(100);
    }
    const watchPeak = peak;
    p.send({ t: 'stop' });
    await sleep(9000);
    peak = 0;
    const cookie = { Cookie: `wq=${svc.token}`, Origin: `http://127.0.0.1:${svc.port}` };
    // 30 connections: within what one address may open.
    const agent = new http.Agent({ keepAlive: true, maxSockets: 30 });
    const icons = await Promise.all(Array.from({ length: 120 }, (_, i) => request(svc.port, 'GET', `/icon?app=app${i}`, { headers: cookie, agent })
      .then((r) => r.status, () => 'error')));
    clearInterval(sample);
    const statuses = {};
    for (const s of icons) statuses[s] = (statuses[s] || 0) + 1;
    const r = await verdict(svc, { watchHelpersPeak: watchPeak, iconHelpersPeak: peak, iconStatuses: JSON.stringify(statuses) });
    p.ws.terminate();
    await stopService(svc).catch(() => {});
    return r;
  },

  // 1000 and 10,000 messages a second for SECONDS: is the phone closed (1008), and when?
  async flood() {
    const out = {};
    for (const rate of [1000, 10000]) {
      const svc = await startService({ env: fakeEnv() });
      const p = await openPhone(svc);
      await watching(p);
      const t0 = Date.now();
      let closedAt = null;
      p.ws.on('close', (code) => { closedAt = `${code} after ${((Date.now() - t0) / 1000).toFixed(1)} s`; });
      while (Date.now() - t0 < SECONDS * 1000 && closedAt === null) {
        for (let i = 0; i < rate / 100; i++) p.send({ type: 'quality', q: 0.5 });
        await sleep(10);
      }
      out[`per${rate}`] = await verdict(svc, { closed: closedAt || 'never' });
      p.ws.terminate();
      await stopService(svc).catch(() => {});
    }
    return out;
  },

  // /icon with the cookie but no Origin (what a page on another port of this host gets its browser to send).
  async iconOrigin() {
    const svc = await startService({ env: fakeEnv() });
    const cookie = `wq=${svc.token}`;
    const r = await verdict(svc, {
      noOrigin: (await request(svc.port, 'GET', '/icon?app=org.example.Editor', { headers: { Cookie: cookie } })).status,
      otherPort: (await request(svc.port, 'GET', '/icon?app=org.example.Editor', { headers: { Cookie: cookie, Origin: `http://127.0.0.1:${svc.port + 1}` } })).status,
      ownOrigin: (await request(svc.port, 'GET', '/icon?app=org.example.Editor', { headers: { Cookie: cookie, Origin: `http://127.0.0.1:${svc.port}` } })).status,
    });
    await stopService(svc).catch(() => {});
    return r;
  },
};

(async () => {
  const names = argv.length ? argv : Object.keys(attacks);
  for (const name of names) {
    const t0 = Date.now();
    const r = await attacks[name]();
    console.log(`${name} (${((Date.now() - t0) / 1000).toFixed(0)} s): ${JSON.stringify(r)}`);
  }
})().catch((e) => { console.error(e); process.exit(1); });
