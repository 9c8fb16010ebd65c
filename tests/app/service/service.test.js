'use strict';
// The reference service as the app sees it: token handling, pages, API, events.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { runtime, WebSocket, request, until, startService, stopService } = require('./support');

const macos = path.join(runtime, '..', '..', 'MacOS');

let svc, home, port, child, token;
before(async () => {
  svc = await startService();
  ({ home, port, child, token } = svc);
});
after(() => stopService(svc));

const auth = () => ({ Authorization: `Bearer ${token}` });

test('creates a private config with a random token and never prints it', () => {
  const st = fs.statSync(path.join(home, 'config.json'));
  assert.equal(st.mode & 0o777, 0o600);
  assert.match(token, /^[A-Za-z0-9_-]{32}$/);
  assert.ok(!child.output.includes(token));
  assert.match(child.output, new RegExp(`listening on 127\\.0\\.0\\.1:${port}`));
});

test('keeps other keys of an existing config and sets a broken one aside', async () => {
  const cases = [
    { content: '{"lanDirect":true}', keeps: (c) => c.lanDirect === true },
    { content: '{"token":"long-enough-token-0123456789"}', keeps: (c) => c.token === 'long-enough-token-0123456789' },
    { content: 'not json', keeps: () => true, broken: true },
  ];
  for (const c of cases) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-cfg-'));
    fs.writeFileSync(path.join(dir, 'config.json'), c.content);
    const s = await startService({ home: dir, env: { LUMARIC_BIND: '127.0.0.1' } });
    s.child.kill('SIGTERM');
    await s.child.exited;
    const cfg = JSON.parse(fs.readFileSync(path.join(dir, 'config.json'), 'utf8'));
    assert.equal(typeof cfg.token, 'string', c.content);
    assert.ok(c.keeps(cfg), c.content);
    const aside = fs.readdirSync(dir).filter((f) => f.startsWith('config.json.broken-'));
    assert.equal(aside.length, c.broken ? 1 : 0, c.content);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('wrong or missing tokens get 401 and nothing else', async () => {
  const cases = [
    ['GET', '/api/settings/awake', {}],
    ['GET', '/api/settings/awake', { Authorization: 'Bearer wrong' }],
    ['GET', '/api/settings/control', { Authorization: `Bearer ${token}x` }],
    ['POST', '/api/settings/control', { Authorization: token }],
    ['POST', '/api/live/stop-all', { Cookie: `wq=${token}` }],
    ['GET', '/api/state', {}],
    ['GET', '/api/devices', { Authorization: 'Bearer wrong' }],
  ];
  for (const [method, p, headers] of cases) {
    const r = await request(port, method, p, { headers });
    assert.equal(r.status, 401, `${method} ${p}`);
    assert.equal(r.text, '', `${method} ${p}`);
  }
});

test('the web interface needs the cookie; pairing mints a credential for that browser alone', async () => {
  const none = await request(port, 'GET', '/?desktop=1');
  assert.equal(none.status, 401);
  assert.match(none.text, /尚未配对/);
  const ok = await request(port, 'GET', '/?desktop=1', { headers: { Cookie: `other=1; wq=${token}` } });
  assert.equal(ok.status, 200);
  assert.match(ok.text, /<title>Vemo<\/title>/);
  assert.ok(!ok.text.includes(token));

  // Stale or wrong links say what to do instead.
  for (const q of ['?t=wrong', '', `?t=${encodeURIComponent(token)}x`]) {
    const r = await request(port, 'GET', `/pair${q}`);
    assert.equal(r.status, 401, q);
    assert.match(r.text, /配对链接已失效[\s\S]*配对 iPhone…[\s\S]*用手机相机扫码，在浏览器中打开/, q);
    assert.equal(r.headers['set-cookie'], undefined, q);
  }

  const pairAs = async (ua) => {
    const r = await request(port, 'GET', `/pair?t=${encodeURIComponent(token)}`, { headers: { 'User-Agent': ua } });
    assert.equal(r.status, 302);
    assert.equal(r.headers.location, '/');
    const m = /^wq=([^;]+); Path=\/; Max-Age=31536000; HttpOnly; SameSite=Lax$/.exec(r.headers['set-cookie'][0]);
    assert.ok(m, r.headers['set-cookie'][0]);
    assert.notEqual(m[1], token, 'a browser never gets the token');
    return m[1];
  };
  const known = JSON.parse((await request(port, 'GET', '/api/devices', { headers: auth() })).text).devices.length;
  const phone = await pairAs('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)');
  const other = await pairAs('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)');
  assert.equal((await request(port, 'GET', '/', { headers: { Cookie: `wq=${phone}` } })).status, 200);
  const listed = JSON.parse((await request(port, 'GET', '/api/devices', { headers: auth() })).text).devices;
  assert.equal(listed.length, known + 2);
  const [a, b] = listed.slice(-2);
  assert.deepEqual([a.label, b.label], ['iPhone', 'iPhone 2']);
  assert.ok(a.first > 0 && a.last >= a.first);
  // Only hashes are kept, privately.
  const file = path.join(home, 'devices.json');
  const stored = fs.readFileSync(file, 'utf8');
  assert.ok(!stored.includes(phone.split('.')[1]) && !stored.includes(token));
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  // Who may list and forget: the app (bearer) and its own window (the
  // token's cookie from our origin), not a paired phone or another origin.
  const o = `http://127.0.0.1:${port}`;
  const forget = (headers, id) => request(port, 'POST', '/api/devices/forget',
    { headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify({ id }) });
  assert.equal((await forget({ Cookie: `wq=${phone}`, Origin: o }, b.id)).status, 401);
  assert.equal((await forget({ Cookie: `wq=${token}`, Origin: 'http://evil.example' }, b.id)).status, 401);
  assert.equal((await request(port, 'GET', '/api/devices', { headers: { Cookie: `wq=${phone}` } })).status, 401);
  assert.equal((await forget({ Cookie: `wq=${token}`, Origin: o }, b.id)).status, 200);
  assert.equal((await forget(auth(), b.id)).status, 404);

  // The forgotten browser is told it was, the other one still gets in.
  const gone = await request(port, 'GET', '/', { headers: { Cookie: `wq=${other}` } });
  assert.equal(gone.status, 401);
  assert.match(gone.text, /配对已失效/);
  assert.equal((await request(port, 'GET', '/', { headers: { Cookie: `wq=${phone}` } })).status, 200);
  assert.ok(!child.output.includes(token) && !child.output.includes(phone), 'neither the query of /pair nor a credential is logged');
});

test('settings accept only their mode words', async () => {
  const cases = [
    ['awake', undefined, 200, 'net'],
    ['awake', 'screen', 200, 'screen'],
    ['awake', 'phones', 400, undefined],
    ['awake', undefined, 200, 'screen'],
    ['control', 'phones', 200, 'phones'],
    ['control', 'net', 400, undefined],
    ['control', 'off', 200, 'off'],
    ['awake', 'off', 200, 'off'],
  ];
  for (const [name, mode, status, want] of cases) {
    const r = mode === undefined
      ? await request(port, 'GET', `/api/settings/${name}`, { headers: auth() })
      : await request(port, 'POST', `/api/settings/${name}`, {
        headers: { ...auth(), 'Content-Type': 'application/json' }, body: JSON.stringify({ mode }) });
    assert.equal(r.status, status, `${name} ${mode}`);
    if (want) assert.deepEqual(JSON.parse(r.text), { mode: want });
  }
  const big = await request(port, 'POST', '/api/settings/awake', { headers: auth(), body: 'x'.repeat(200 * 1024) });
  assert.equal(big.status, 413);
});

test('the settings hold across a killed service; a settings file that is not ours gives the defaults', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-set-'));
  const get = async (s, name) => JSON.parse((await request(s.port, 'GET', `/api/settings/${name}`,
    { headers: { Authorization: `Bearer ${s.token}` } })).text).mode;
  const set = (s, name, mode) => request(s.port, 'POST', `/api/settings/${name}`,
    { headers: { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ mode }) });
  let s = await startService({ home: dir });
  assert.deepEqual([await get(s, 'control'), await get(s, 'awake')], ['all', 'net'], 'defaults');
  await set(s, 'control', 'phones');
  await set(s, 'awake', 'off');
  assert.equal(fs.statSync(path.join(dir, 'settings.json')).mode & 0o777, 0o600);
  s.child.kill('SIGKILL');
  await s.child.exited;
  s = await startService({ home: dir });
  assert.deepEqual([await get(s, 'control'), await get(s, 'awake')], ['phones', 'off'], 'read at start');
  s.child.kill('SIGKILL');
  await s.child.exited;
  for (const content of ['{"control":"none","awake":7}', 'not json']) {
    fs.writeFileSync(path.join(dir, 'settings.json'), content);
    s = await startService({ home: dir });
    assert.deepEqual([await get(s, 'control'), await get(s, 'awake')], ['all', 'net'], content);
    s.child.kill('SIGKILL');
    await s.child.exited;
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

function openWs(headers) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?since=999999999`, { headers });
    const events = [];
    ws.on('message', (m) => events.push(JSON.parse(String(m))));
    ws.on('open', () => resolve({ ws, events }));
    ws.on('unexpected-response', (_req, res) => reject(new Error(`status ${res.statusCode}`)));
    ws.on('error', reject);
  });
}


test('event stream: authentication, hello, status and viewers', async () => {
  const refused = [{}, { Authorization: 'Bearer x' }, { Cookie: `wq=${token}`, Origin: 'http://evil.example' }];
  for (const h of refused) await assert.rejects(openWs(h), /401/);
  const viaCookie = await openWs({ Cookie: `wq=${token}`, Origin: `http://127.0.0.1:${port}` });
  viaCookie.ws.close();

  const { ws, events: all } = await openWs(auth());
  const events = { get length() { return this.list().length; }, list: () => all.filter((e) => e.t !== 'devices') };
  await until(() => events.length >= 2);
  assert.equal(events.list()[0].t, 'hello');
  assert.ok(Array.isArray(events.list()[0].boot.projects));
  assert.deepEqual(events.list()[1], { t: 'viewers', list: [] });

  await request(port, 'POST', '/api/state', { headers: auth(), body: JSON.stringify({
    projects: [{ name: 'a', status: 'working' }, { name: 'b', status: 'needs_you' }],
    viewers: [{ label: 'iPhone', title: 'Safari' }] }) });
  await until(() => events.length >= 4);
  assert.deepEqual(events.list()[2], { t: 'status', status: 'needs_you' });
  assert.deepEqual(events.list()[3], { t: 'viewers', list: [{ label: 'iPhone', title: 'Safari' }] });

  const stop = await request(port, 'POST', '/api/live/stop-all', { headers: auth() });
  assert.equal(stop.status, 200);
  await until(() => events.length >= 5);
  assert.deepEqual(events.list()[4], { t: 'viewers', list: [] });

  await request(port, 'POST', '/api/events', { headers: auth(), body: '{"t":"status","status":"error"}' });
  await until(() => events.length >= 6);
  assert.deepEqual(events.list()[5], { t: 'status', status: 'error' });
  assert.ok(Array.isArray(all.find((e) => e.t === 'devices').list), 'the app is told the paired devices');
  ws.close();
});

test('folioctl reads the token itself and drives the state', async () => {
  const run = (...args) => new Promise((resolve) => {
    execFile(path.join(macos, 'folioctl'), args, { env: { ...process.env, LUMARIC_HOME: home, LUMARIC_PORT: String(port) } },
      (err, stdout, stderr) => resolve({ code: err ? err.code : 0, stdout, stderr }));
  });
  const set = await run('project', 'demo', 'working');
  assert.equal(set.code, 0, set.stderr);
  const st = await run('status');
  assert.equal(st.code, 0, st.stderr);
  const state = JSON.parse(st.stdout);
  assert.deepEqual(state.projects.find((p) => p.name === 'demo'), { name: 'demo', status: 'working' });
  assert.ok(!st.stdout.includes(token));
  const lan = await run('lan', 'on');
  assert.equal(lan.code, 0, lan.stderr);
  const cfg = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8'));
  assert.deepEqual([cfg.lanDirect, cfg.token], [true, token], 'lanDirect set, the token kept');
  assert.equal(fs.statSync(path.join(home, 'config.json')).mode & 0o777, 0o600);
  assert.notEqual((await run('lan', 'maybe')).code, 0);
  const listed = await run('devices');
  assert.equal(listed.code, 0, listed.stderr);
  assert.ok(Array.isArray(JSON.parse(listed.stdout).devices));
  assert.notEqual((await run('devices', 'forget', 'nobody')).code, 0, 'an unknown device');
  const bad = await run('bogus');
  assert.notEqual(bad.code, 0);
  assert.match(bad.stderr, /usage: folioctl/);
});
