'use strict';
// Reference local service for Vemo: web interface, settings API and the
// WebSocket event stream on 127.0.0.1 (or LUMARIC_BIND) at LUMARIC_PORT.
const http = require('http');
const { WebSocketServer } = require('ws');
const { parsePort, stateDir, ensureToken } = require('./config');
const { sameToken, bearer, cookie, sameOrigin } = require('./auth');
const { State } = require('./state');
const { interfacePage, pairFirstPage } = require('./pages');

const port = parsePort(process.env.LUMARIC_PORT);
const host = process.env.LUMARIC_BIND !== undefined ? process.env.LUMARIC_BIND : '127.0.0.1';
const version = process.env.LUMARIC_VERSION || '0.3.0';
const token = ensureToken(stateDir());
const state = new State();
const MAX_BODY = 64 * 1024;

function log(...parts) {
  console.log(new Date().toISOString(), ...parts);
}

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...extra });
  res.end(body);
}
const json = (res, status, obj) => send(res, status, 'application/json', JSON.stringify(obj));
const unauthorized = (res) => { res.writeHead(401); res.end(); };

function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) { reject(new Error('too large')); req.destroy(); return; }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

async function readJsonBody(req) {
  const text = await readBody(req);
  try { return JSON.parse(text); } catch { return undefined; }
}

const bearerOk = (req) => sameToken(bearer(req), token);
const cookieOk = (req) => sameToken(cookie(req, 'wq'), token) && sameOrigin(req);

async function settings(req, res, name) {
  if (req.method === 'POST') {
    const body = await readJsonBody(req);
    if (!body || typeof body.mode !== 'string' || !state.setSetting(name, body.mode)) {
      return json(res, 400, { error: 'mode' });
    }
    log(`setting ${name} = ${body.mode}`);
    state.emit({ t: 'settings', [name]: body.mode });
  } else if (req.method !== 'GET') {
    return json(res, 405, { error: 'method' });
  }
  json(res, 200, { mode: state.settings[name] });
}

async function route(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const p = url.pathname;
  if (p === '/healthz') return json(res, 200, { ok: true, version });
  if (p === '/pair') {
    if (!sameToken(url.searchParams.get('t') ?? undefined, token)) return unauthorized(res);
    res.writeHead(302, {
      'Set-Cookie': `wq=${token}; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax`,
      Location: '/',
    });
    return res.end();
  }
  if (p === '/' && req.method === 'GET') {
    if (!cookieOk(req)) return send(res, 401, 'text/html; charset=utf-8', pairFirstPage());
    return send(res, 200, 'text/html; charset=utf-8', interfacePage(state, port));
  }
  if (!p.startsWith('/api/')) return json(res, 404, { error: 'not found' });
  if (!bearerOk(req)) return unauthorized(res);
  switch (p) {
    case '/api/settings/awake': return settings(req, res, 'awake');
    case '/api/settings/control': return settings(req, res, 'control');
    case '/api/live/stop-all':
      if (req.method !== 'POST') return json(res, 405, { error: 'method' });
      log('stop-all: ending remote viewing');
      state.setViewers([]);
      return json(res, 200, { ok: true });
    case '/api/state':
      if (req.method === 'POST') {
        const body = await readJsonBody(req);
        if (!body || typeof body !== 'object') return json(res, 400, { error: 'json' });
        if (Array.isArray(body.projects)) state.setProjects(body.projects);
        if (Array.isArray(body.viewers)) state.setViewers(body.viewers);
      }
      return json(res, 200, { status: state.overall(), projects: state.projects, viewers: state.viewers, ...state.settings });
    case '/api/events': {
      // Sends one event as given to every connected client (for driving the app by hand).
      if (req.method !== 'POST') return json(res, 405, { error: 'method' });
      const body = await readJsonBody(req);
      if (!body || typeof body !== 'object' || typeof body.t !== 'string') return json(res, 400, { error: 'event' });
      state.emit(body);
      return json(res, 200, { ok: true });
    }
    default:
      return json(res, 404, { error: 'not found' });
  }
}

const server = http.createServer((req, res) => {
  route(req, res)
    .then(() => log(req.method, new URL(req.url, 'http://x').pathname, res.statusCode))
    .catch(() => { if (!res.headersSent) json(res, 400, { error: 'request' }); else res.destroy(); });
});

const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname !== '/ws' || !(bearerOk(req) || cookieOk(req))) {
    socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    const listener = (event) => ws.send(JSON.stringify(event));
    state.listeners.add(listener);
    ws.on('close', () => state.listeners.delete(listener));
    ws.on('error', () => state.listeners.delete(listener));
    ws.on('message', (data) => {
      let m;
      try { m = JSON.parse(String(data)); } catch { return; }
      if (m && m.t === 'page') log(`web interface opened (desktop shell: ${m.desktop === true ? 'yes' : 'no'})`);
    });
    ws.send(JSON.stringify(state.hello(version)));
    ws.send(JSON.stringify({ t: 'viewers', list: state.viewers }));
  });
});

server.on('error', (e) => {
  log(`cannot listen on ${host}:${port}: ${e.code || e.message}`);
  process.exit(1);
});
server.listen(port, host, () => log(`Vemo service ${version} listening on ${host}:${port}`));

function shutdown(sig) {
  log(`${sig}: shutting down`);
  for (const c of wss.clients) c.terminate();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 1000).unref();
}
process.on('SIGTERM', () => shutdown('SIGTERM'));
process.on('SIGINT', () => shutdown('SIGINT'));
