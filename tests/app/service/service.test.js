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
    const s = await startService({ home: dir });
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
    ['GET', '/pair?t=wrong', {}],
    ['GET', '/pair', {}],
  ];
  for (const [method, p, headers] of cases) {
    const r = await request(port, method, p, { headers });
    assert.equal(r.status, 401, `${method} ${p}`);
    assert.equal(r.text, '', `${method} ${p}`);
  }
});

test('the web interface needs the cookie; pairing sets it', async () => {
  const none = await request(port, 'GET', '/?desktop=1');
  assert.equal(none.status, 401);
  assert.match(none.text, /尚未配对/);
  const bad = await request(port, 'GET', '/?desktop=1', { headers: { Cookie: 'wq=nope' } });
  assert.equal(bad.status, 401);
  const ok = await request(port, 'GET', '/?desktop=1', { headers: { Cookie: `other=1; wq=${token}` } });
  assert.equal(ok.status, 200);
  assert.match(ok.text, /<title>Vemo<\/title>/);
  assert.ok(!ok.text.includes(token));
  const pair = await request(port, 'GET', `/pair?t=${encodeURIComponent(token)}`);
  assert.equal(pair.status, 302);
  assert.equal(pair.headers.location, '/');
  assert.match(pair.headers['set-cookie'][0], new RegExp(`^wq=${token}; Path=/;.*HttpOnly`));
  assert.ok(!child.output.includes(token), 'the query of /pair is not logged');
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

  const { ws, events } = await openWs(auth());
  await until(() => events.length >= 2);
  assert.equal(events[0].t, 'hello');
  assert.ok(Array.isArray(events[0].boot.projects));
  assert.deepEqual(events[1], { t: 'viewers', list: [] });

  await request(port, 'POST', '/api/state', { headers: auth(), body: JSON.stringify({
    projects: [{ name: 'a', status: 'working' }, { name: 'b', status: 'needs_you' }],
    viewers: [{ label: 'iPhone', title: 'Safari' }] }) });
  await until(() => events.length >= 4);
  assert.deepEqual(events[2], { t: 'status', status: 'needs_you' });
  assert.deepEqual(events[3], { t: 'viewers', list: [{ label: 'iPhone', title: 'Safari' }] });

  const stop = await request(port, 'POST', '/api/live/stop-all', { headers: auth() });
  assert.equal(stop.status, 200);
  await until(() => events.length >= 5);
  assert.deepEqual(events[4], { t: 'viewers', list: [] });

  await request(port, 'POST', '/api/events', { headers: auth(), body: '{"t":"status","status":"error"}' });
  await until(() => events.length >= 6);
  assert.deepEqual(events[5], { t: 'status', status: 'error' });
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
  const bad = await run('bogus');
  assert.notEqual(bad.code, 0);
  assert.match(bad.stderr, /usage: folioctl/);
});
