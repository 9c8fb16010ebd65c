'use strict';
// Reference local service for Vemo: web interface, settings API, the
// WebSocket event stream, and the phone page with its relay to
// lumaric-helper, on 127.0.0.1 (every address with lanDirect, or LUMARIC_BIND)
// at LUMARIC_PORT.
const http = require('http');
const { WebSocketServer } = require('ws');
const { parsePort, stateDir, ensureToken, checkIceServers, readIceServers, setConfigKey, listenAddress } = require('./config');
const { sameToken, bearer, cookie, sameOrigin } = require('./auth');
const { HostCheck } = require('./hosts');
const { State } = require('./state');
const { interfacePage, pairFirstPage, pairLinkPage } = require('./pages');
const { PhoneLink, deviceLabel } = require('./relay');
const { Devices } = require('./devices');
const { Awake } = require('./awake');
const { helperPath } = require('./helper');
const { WebFiles, Icons } = require('./web');
const { makeLog } = require('./log');
const { Gate } = require('./gate');
const { Heartbeat, PHONE_DEAD_MS } = require('./heartbeat');
const { parseBounded, describeError } = require('./limits');

const port = parsePort(process.env.LUMARIC_PORT, (text) => process.stderr.write(text + '\n'));
const version = process.env.LUMARIC_VERSION || '0.3.0';
const token = ensureToken(stateDir());
const host = listenAddress(stateDir());
const state = new State(stateDir());
const hosts = new HostCheck(port, host);
const MAX_BODY = 64 * 1024;
const MAX_DISCARD = 8 * 1024 * 1024;  // read and dropped to answer 413; past it the connection is cut
const MAX_CONNECTIONS = 128;
const MAX_PHONES = 8;
// With every phone slot taken, a phone without a session that has sent
// nothing for this long gives its slot to a new one.
const PHONE_IDLE_MS = 15000;

const log = makeLog();
const devices = new Devices(stateDir(), { log });
devices.onChange = () => state.emit({ t: 'devices', list: devices.shown() });
process.stdout.on('error', () => {});  // a log nobody reads any more is no reason to stop
const gate = new Gate();

const live = new Set();  // PhoneLink
const hub = {
  state, live, log, helperPath: helperPath(), iceServers: readIceServers(stateDir()),
  // The phones' peer connections use the address the service listens on, unless it listens on all.
  bindAddress: ['', '0.0.0.0', '::'].includes(host) ? undefined : host,
  changed() { state.setLive([...live].map((l) => l.viewer()).filter(Boolean)); },
};
const awake = new Awake({ log, helperPath: hub.helperPath });
awake.apply(state.settings.awake);
const web = new WebFiles();
const icons = new Icons(hub.helperPath);

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...extra });
  res.end(body);
}
const json = (res, status, obj) => send(res, status, 'application/json', JSON.stringify(obj));
const bare = (res, status) => { res.writeHead(status, { 'Content-Length': 0 }); res.end(); };
const unauthorized = (res) => bare(res, 401);

class TooLarge extends Error {}
// The client went away, or broke its body off: nobody to answer.
class BodyError extends Error {}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    let size = 0;
    let over = declared > MAX_BODY;
    const chunks = [];
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) over = true;
      if (!over) chunks.push(c);
      // Past the discard bound nobody is waiting for an answer any more.
      if (size > MAX_DISCARD) req.destroy();
    });
    req.on('end', () => (over ? reject(new TooLarge()) : resolve(Buffer.concat(chunks).toString('utf8'))));
    req.on('error', () => reject(new BodyError()));
    req.on('close', () => reject(new BodyError()));  // after 'end' this changes nothing
  });
}

async function readJsonBody(req) {
  return parseBounded(await readBody(req));
}

// The path of a request target, or undefined when it is not one a browser sends.
function targetOf(raw) {
  if (typeof raw !== 'string' || raw.length > 8192 || !raw.startsWith('/')) return undefined;
  try {
    const u = new URL(raw, 'http://127.0.0.1');
    return { path: u.pathname, query: u.searchParams };
  } catch {
    return undefined;
  }
}

const bearerOk = (req) => sameToken(bearer(req), token);
// The "wq" cookie: the service's token (the app's own window) or a paired
// browser's credential. Returns who: 'app', the device's entry, or undefined.
function cookieWho(req) {
  const v = cookie(req, 'wq');
  if (sameToken(v, token)) return 'app';
  const d = devices.find(v);
  if (d) devices.seen(d);
  return d;
}
const cookieOk = (req) => sameOrigin(req) && cookieWho(req) !== undefined;
// The phone socket and the icons (which start helpers) are only ever asked
// for by our own page, which always sends an Origin for them.
const pageWho = (req) => (hosts.allowsOrigin(req.headers.origin, req.headers.host) ? cookieWho(req) : undefined);
const pageOk = (req) => pageWho(req) !== undefined;
// The paired devices are managed by the app (bearer) and its own window's
// interface (the token's cookie, from our origin); never by a phone.
const managerOk = (req) => bearerOk(req) || (sameOrigin(req) && sameToken(cookie(req, 'wq'), token));

// Forgotten: its phone sockets close, and it pairs again to come back.
function forgetDevice(id) {
  if (!devices.forget(id)) return false;
  for (const l of live) {
    if (l.device !== id) continue;
    l.stop('stopped');
    l.close(4001, 'forgotten');
    l.gone();
  }
  log(`paired device forgotten (${id})`);
  return true;
}

async function settings(req, res, name) {
  if (req.method === 'POST') {
    const body = await readJsonBody(req);
    if (!body || typeof body.mode !== 'string' || !state.setSetting(name, body.mode)) {
      return json(res, 400, { error: 'mode' });
    }
    log(`setting ${name} = ${body.mode}`);
    try { state.save(); } catch (e) { log(`settings not saved: ${e.code || describeError(e)}`); }
    state.emit({ t: 'settings', [name]: body.mode });
    if (name === 'awake') awake.apply(body.mode);
    if (name === 'control') {
      for (const l of live) l.settingsChanged();
      hub.changed();
    }
  } else if (req.method !== 'GET') {
    return json(res, 405, { error: 'method' });
  }
  json(res, 200, { mode: state.settings[name] });
}

// The STUN and TURN servers handed to phones (and used by the service's own
// end of their peer connections). Credentials are never logged.
async function iceSettings(req, res) {
  if (req.method === 'POST') {
    const body = await readJsonBody(req);
    const list = body && checkIceServers(body.iceServers);
    if (!list) return json(res, 400, { error: 'iceServers' });
    setConfigKey(stateDir(), 'iceServers', list);
    hub.iceServers = list;
    log(`setting iceServers: ${list.length} servers`);
  } else if (req.method !== 'GET') {
    return json(res, 405, { error: 'method' });
  }
  json(res, 200, { iceServers: hub.iceServers });
}

async function deviceApi(req, res, p) {
  if (!managerOk(req)) return unauthorized(res);
  if (p === '/api/devices') return json(res, 200, { devices: devices.shown() });
  if (req.method !== 'POST') return json(res, 405, { error: 'method' });
  const body = await readJsonBody(req);
  if (!body || typeof body.id !== 'string') return json(res, 400, { error: 'id' });
  return forgetDevice(body.id) ? json(res, 200, { ok: true }) : json(res, 404, { error: 'no such device' });
}

function stopAll() {
  log(`stop-all: ending remote viewing (${[...live].filter((l) => l.session).length} sessions)`);
  for (const l of live) l.stop('stop-all');
  state.endViewing([...live].map((l) => l.viewer()).filter(Boolean));
}

async function route(req, res, target) {
  const p = target.path;
  if (p === '/healthz') return json(res, 200, { ok: true, version });
  if (p === '/pair') {
    if (!sameToken(target.query.get('t') ?? undefined, token)) return send(res, 401, 'text/html; charset=utf-8', pairLinkPage());
    // This browser's own credential, not the token: forgetting it shuts out this browser alone.
    const minted = devices.mint(deviceLabel(req.headers['user-agent']));
    log(`paired a browser: ${minted.entry.label} (${minted.entry.id})`);
    res.writeHead(302, {
      'Set-Cookie': `wq=${minted.cookie}; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax`,
      Location: '/',
      'Content-Length': 0,
    });
    return res.end();
  }
  // HEAD too: the page asks that way whether it is still paired.
  if (p === '/' && (req.method === 'GET' || req.method === 'HEAD')) {
    if (!cookieOk(req)) {
      return send(res, 401, 'text/html; charset=utf-8', pairFirstPage({ forgotten: cookie(req, 'wq') !== undefined }));
    }
    if (target.query.get('desktop') === '1') return send(res, 200, 'text/html; charset=utf-8', interfacePage(state, port));
    return web.page(res);
  }
  if (p.startsWith('/phone/') && req.method === 'GET') return web.file(res, p.slice('/phone/'.length));
  if (p === '/icon' && req.method === 'GET') {
    if (!pageOk(req)) return unauthorized(res);
    return icons.serve(res, target.query.get('app'));
  }
  if (!p.startsWith('/api/')) return json(res, 404, { error: 'not found' });
  if (p === '/api/devices' || p === '/api/devices/forget') return deviceApi(req, res, p);
  if (!bearerOk(req)) return unauthorized(res);
  switch (p) {
    case '/api/settings/awake': return settings(req, res, 'awake');
    case '/api/settings/control': return settings(req, res, 'control');
    case '/api/settings/ice': return iceSettings(req, res);
    case '/api/live/stop-all':
      if (req.method !== 'POST') return json(res, 405, { error: 'method' });
      stopAll();
      return json(res, 200, { ok: true });
    case '/api/state':
      if (req.method === 'POST') {
        const body = await readJsonBody(req);
        if (!body || typeof body !== 'object') return json(res, 400, { error: 'json' });
        if (Array.isArray(body.projects)) state.setProjects(body.projects);
        if (Array.isArray(body.viewers)) state.setManualViewers(body.viewers);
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

const server = http.createServer({ maxHeaderSize: 16 * 1024, headersTimeout: 5000, requestTimeout: 15000,
  connectionsCheckingInterval: 1000 }, (req, res) => {
  headDone(req.socket);
  let target;
  try {
    target = targetOf(req.url);
    if (!target) return bare(res, 400);
    if (!hosts.allows(req.headers.host)) return bare(res, 421);
    // /healthz stays cheap and free for the app, whoever floods the rest.
    if (target.path !== '/healthz' && !gate.allow(req.socket.remoteAddress)) {
      res.writeHead(429, { 'Retry-After': '1', Connection: 'close', 'Content-Length': 0 });
      return res.end();
    }
  } catch (e) {
    return failed(req, res, target, e);
  }
  return route(req, res, target)
    .then(() => log(req.method, target.path.slice(0, 200), res.statusCode))
    .catch((e) => {
      if (e instanceof TooLarge) {
        if (res.headersSent) { res.destroy(); return; }
        res.writeHead(413, { Connection: 'close', 'Content-Type': 'application/json' });
        res.end('{"error":"too large"}');
      } else if (e instanceof BodyError) {
        res.destroy();
      } else {
        failed(req, res, target, e);
      }
    });
});
server.maxConnections = MAX_CONNECTIONS;
server.keepAliveTimeout = 5000;
// Node times out request heads only while their bytes keep coming: a
// connection whose first head is not complete in HEAD_MS is cut off, and any
// that stays silent for 15 s (a helper's answer takes 10 s at most).
const HEAD_MS = 5000;
server.timeout = 15000;
server.on('connection', (socket) => {
  if (!gate.admit(socket)) { socket.destroy(); return; }
  const timer = setTimeout(() => socket.destroy(), HEAD_MS);
  socket.headTimer = timer;
  socket.once('close', () => clearTimeout(timer));
});
const headDone = (socket) => clearTimeout(socket.headTimer);
server.on('clientError', (err, socket) => {
  if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
  else socket.destroy();
});
// Refusals over the request rate, counted instead of logged one by one.
setInterval(() => {
  if (gate.refused) log(`over the request rate: ${gate.refused} requests refused in 10 s`);
  gate.refused = 0;
}, 10000).unref();

// An exception nobody expected: logged (the path only, never a query) and answered 500.
function failed(req, res, target, e) {
  log(`request failed: ${req.method} ${target ? target.path.slice(0, 200) : '?'}: ${describeError(e)}`);
  if (res.headersSent) { res.destroy(); return; }
  try { json(res, 500, { error: 'internal' }); } catch { res.destroy(); }
}

function refuse(socket, status, text) {
  socket.on('error', () => {});
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

const events = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
const phones = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024, perMessageDeflate: false });
const heartbeat = new Heartbeat({ onDead: () => log('a WebSocket peer stopped answering: cut off') });
server.on('upgrade', (req, socket, head) => {
  headDone(socket);
  try {
    upgrade(req, socket, head);
  } catch (e) {
    log(`upgrade failed: ${describeError(e)}`);
    socket.destroy();
  }
});

function upgrade(req, socket, head) {
  const target = targetOf(req.url);
  if (!target) return refuse(socket, 400, 'Bad Request');
  if (!hosts.allows(req.headers.host)) return refuse(socket, 421, 'Misdirected Request');
  if (!gate.allow(req.socket.remoteAddress)) return refuse(socket, 429, 'Too Many Requests');
  if (target.path === '/ws' && (bearerOk(req) || cookieOk(req))) {
    const manager = managerOk(req);
    return events.handleUpgrade(req, socket, head, (ws) => eventClient(ws, manager));
  }
  const who = target.path === '/phone/ws' ? pageWho(req) : undefined;
  if (who !== undefined) {
    if (live.size >= MAX_PHONES && !freePhoneSlot()) return refuse(socket, 503, 'Service Unavailable');
    return phones.handleUpgrade(req, socket, head, (ws) => {
      heartbeat.watch(ws, { deadMs: PHONE_DEAD_MS, answersOnly: true });
      const link = new PhoneLink(ws, req, hub);
      link.device = who === 'app' ? undefined : who.id;
      if (link.device) link.label = who.label;
      live.add(link);
      log(`phone connected (${link.label}${link.loopback ? ', this computer' : ''})`);
    });
  }
  return refuse(socket, 401, 'Unauthorized');
}

// Every phone slot is taken: the one that has been quiet longest without a
// session, if any has been quiet for PHONE_IDLE_MS, makes room.
function freePhoneSlot() {
  const now = Date.now();
  let quietest = null;
  for (const l of live) if (l.idle(now, PHONE_IDLE_MS) && (!quietest || l.heard < quietest.heard)) quietest = l;
  if (!quietest) return false;
  log(`phone idle for ${Math.round((now - quietest.heard) / 1000)} s: closed for a new one`);
  quietest.close(1001, 'idle');
  quietest.gone();
  return true;
}

// manager: the app or its window, which are told about paired devices too.
function eventClient(ws, manager) {
  heartbeat.watch(ws);
  const send = (event) => {
    if (ws.readyState !== ws.OPEN) return;
    // A client that takes nothing does not get an ever longer queue.
    if (ws.bufferedAmount > 4 * 1024 * 1024) { ws.terminate(); return; }
    ws.send(JSON.stringify(event));
  };
  const listener = (event) => {
    if (event.t === 'devices' && !manager) return;
    try { send(event); } catch (e) { log(`event failed: ${describeError(e)}`); }
  };
  state.listeners.add(listener);
  ws.on('close', () => state.listeners.delete(listener));
  ws.on('error', () => state.listeners.delete(listener));
  ws.on('message', (data) => {
    const m = parseBounded(String(data));
    if (m && m.t === 'page') log(`web interface opened (desktop shell: ${m.desktop === true ? 'yes' : 'no'})`);
  });
  send(state.hello(version));
  send({ t: 'viewers', list: state.viewers });
  if (manager) send({ t: 'devices', list: devices.shown() });
}

server.on('error', (e) => {
  log(`cannot listen on ${host}:${port}: ${e.code || e.message}`);
  process.exit(1);
});
server.listen(port, host, () => log(`Vemo service ${version} listening on ${host}:${port}`));

function shutdown(sig) {
  log(`${sig}: shutting down`);
  awake.release();
  for (const l of live) l.stop('stop-all');
  for (const c of events.clients) c.terminate();
  for (const c of phones.clients) c.terminate();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 1500).unref();
}
process.on('SIGTERM', () => shutdown('SIGTERM'));
process.on('SIGINT', () => shutdown('SIGINT'));
// Last resorts: each handler catches its own; what still gets here is logged without its message.
process.on('unhandledRejection', (e) => log(`unhandled rejection: ${describeError(e)}`));
process.on('uncaughtException', (e) => {
  log(`fatal: ${describeError(e)}`);
  process.exit(70);
});
