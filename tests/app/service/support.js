'use strict';
// Starting the reference service from the built runtime, and talking to it.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');

const runtime = process.env.VEMO_RUNTIME;
const WebSocket = require(path.join(runtime, 'node_modules', 'ws'));
const FAKE_HELPER = path.join(__dirname, 'fake-helper.js');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

function request(port, method, p, { headers = {}, body, agent } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method, headers, ...(agent ? { agent } : {}) }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

async function until(fn, what = 'condition', tries = 500) {
  for (let i = 0; i < tries; i++) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`${what} not reached`);
}

// Starts the service with its own state directory; `env` adds variables.
async function startService({ home, port, env = {} } = {}) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-svc-'));
  port = port || await freePort();
  const child = spawn(process.execPath, ['daemon/src/index.js'], {
    cwd: runtime, env: { ...process.env, LUMARIC_HOME: home, LUMARIC_PORT: String(port), ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.output = '';
  child.stdout.on('data', (c) => { child.output += c; });
  child.stderr.on('data', (c) => { child.output += c; });
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  for (let i = 0; i < 200; i++) {
    try {
      if ((await request(port, 'GET', '/healthz', { headers: { Host: `127.0.0.1:${port}` } })).status === 200) {
        const token = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8')).token;
        return { child, home, port, token };
      }
    } catch { /* not yet */ }
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill();
  throw new Error('service did not start: ' + child.output);
}

async function stopService(s) {
  if (s.child.exitCode === null && s.child.signalCode === null) s.child.kill('SIGTERM');
  await s.child.exited;
  fs.rmSync(s.home, { recursive: true, force: true });
}

// A phone page's socket: the pairing cookie and the page's own origin.
function openPhone(s, { headers } = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${s.port}/phone/ws`, {
      headers: headers || { Cookie: `wq=${s.token}`, Origin: `http://127.0.0.1:${s.port}` },
    });
    const texts = [];
    const records = [];
    ws.on('message', (m, binary) => { if (binary) records.push(m); else texts.push(JSON.parse(String(m))); });
    ws.on('open', () => resolve({ ws, texts, records, send: (o) => ws.send(JSON.stringify(o)) }));
    ws.on('unexpected-response', (_req, res) => reject(new Error(`status ${res.statusCode}`)));
    ws.on('error', reject);
  });
}

function openEvents(s) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${s.port}/ws?since=999999999`, { headers: { Authorization: `Bearer ${s.token}` } });
    const events = [];
    ws.on('message', (m) => events.push(JSON.parse(String(m))));
    ws.on('open', () => resolve({ ws, events }));
    ws.on('error', reject);
  });
}

// The fake helper's log: one object a line.
function readLog(file) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

// How many processes `pid` has started that are still there.
function childrenOf(pid) {
  let n = 0;
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try { if (fs.readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid)) n++; } catch { /* gone */ }
  }
  return n;
}

module.exports = { runtime, WebSocket, FAKE_HELPER, freePort, request, until, startService, stopService, openPhone, openEvents, readLog,
  childrenOf };
