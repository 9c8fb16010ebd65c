'use strict';
// The phone relay: jobs of a helper (a fake one that speaks its protocol),
// flow control, the control setting, stop-all and the helper's failures,
// and what a phone or a helper can do to it: commands nested too deep,
// helpers that read slowly, write "@" lines without end or broken records,
// too many helpers, floods.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FAKE_HELPER, request, until, startService, stopService, openPhone, openEvents, readLog, childrenOf } = require('./support');

let svc, logFile;
before(async () => {
  logFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-fake-')), 'helper.log');
  svc = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile } });
});
after(async () => { await stopService(svc); fs.rmSync(path.dirname(logFile), { recursive: true, force: true }); });

const auth = () => ({ Authorization: `Bearer ${svc.token}` });
const post = (p, body) => request(svc.port, 'POST', p, { headers: { ...auth(), 'Content-Type': 'application/json' },
  body: body === undefined ? undefined : JSON.stringify(body) });
const log = () => readLog(logFile);
const stdinOf = (pid) => log().filter((e) => e.pid === pid && e.stdin).map((e) => JSON.parse(e.stdin));
const starts = (argv0, id) => log().filter((x) => x.args && x.args[0] === argv0 && x.args[1] === id);
const text = (phone, t) => phone.texts.find((m) => m.t === t);

async function watching(phone, kind, id) {
  const argv = [kind === 'window' ? 'stream' : 'display', String(id ?? '-')];
  const known = starts(...argv).length;
  phone.send({ t: 'watch', kind, id, fps: 30 });
  await until(() => starts(...argv).length > known, 'helper started');
  await until(() => phone.texts.some((m) => m.t === 'started'), 'started');
  return starts(...argv)[known].pid;
}

test('only a paired page of our own origin opens the phone socket', async () => {
  const o = `http://127.0.0.1:${svc.port}`;
  const refused = [
    {},
    { Origin: o },
    { Cookie: 'wq=nope', Origin: o },
    { Cookie: `wq=${svc.token}` },
    { Cookie: `wq=${svc.token}`, Origin: 'http://evil.example' },
    { Cookie: `wq=${svc.token}`, Origin: `http://localhost:${svc.port}` },
    { Cookie: `wq=${svc.token}`, Origin: `https://127.0.0.1:${svc.port}` },
    { Authorization: `Bearer ${svc.token}`, Origin: o },
  ];
  for (const headers of refused) await assert.rejects(openPhone(svc, { headers }), /401/, JSON.stringify(headers));
  const p = await openPhone(svc);
  await until(() => text(p, 'hello'));
  assert.deepEqual(text(p, 'hello'), { t: 'hello', control: 'all', operate: true, rtc: true, iceServers: [] });
  p.ws.close();
});

test('picker, records, events and commands pass through; a phone that goes away ends its helper', async () => {
  const ev = await openEvents(svc);
  const phone = await openPhone(svc);
  phone.send({ t: 'list' });
  await until(() => text(phone, 'list'));
  const list = text(phone, 'list');
  assert.deepEqual(list.windows.map((w) => [w.id, w.name, w.bundle]), [[42, 'notes.txt', 'org.example.Editor']]);
  assert.equal(list.displays[0].id, 1);

  const pid = await watching(phone, 'window', 42);
  assert.deepEqual(log().find((e) => e.pid === pid).args, ['stream', '42', '30']);
  await until(() => phone.records.length >= 3, 'records');
  // Each record arrives whole as one binary message, in the helper's order.
  const seqs = phone.records.map((r) => { assert.equal(r.readUInt32BE(0), r.length - 17); return r.readUInt32BE(17); });
  assert.deepEqual(seqs.slice(0, 3), [1, 2, 3]);
  await until(() => phone.texts.some((m) => m.t === 'event' && m.tag === 'cursor'));
  assert.deepEqual(phone.texts.find((m) => m.t === 'event').data, { x: 0.5, y: 0.25 });
  await until(() => ev.events.some((e) => e.t === 'viewers' && e.list.length === 1), 'viewer listed');
  assert.deepEqual(ev.events.filter((e) => e.t === 'viewers').pop().list, [{ label: '浏览器', title: '窗口 42' }]);

  const cmds = [{ type: 'tap', x: 0.5, y: 0.25, probe: 7 }, { type: 'text', text: 'pasted-secret-9f3' }, { type: 'fit' },
    { type: 'view', x: 0, y: 0, w: 0.5, h: 0.5 }, { type: 'bogus' }];
  for (const c of cmds) phone.send(c);
  await until(() => stdinOf(pid).length >= 4, 'commands');
  assert.deepEqual(stdinOf(pid), cmds.slice(0, 4), 'each known command as one line, unknown types dropped');
  await until(() => phone.texts.some((m) => m.t === 'event' && m.tag === 'fit'));
  assert.ok(!svc.child.output.includes('pasted-secret-9f3'), 'pasted text is not logged');
  assert.ok(!svc.child.output.includes(svc.token), 'the token is not logged');

  phone.ws.close();
  await until(() => log().some((e) => e.pid === pid && e.eof), 'the helper saw the end of its input');
  await until(() => ev.events.filter((e) => e.t === 'viewers').pop().list.length === 0, 'viewer gone');
  ev.ws.close();
});

test('the control setting decides whose input reaches the helper', async () => {
  const phone = await openPhone(svc);
  const pid = await watching(phone, 'window', 42);
  // Everything here comes over loopback: this computer, not a phone.
  const cases = [['all', true], ['phones', false], ['all', true]];
  let n = 0;
  for (const [mode, operates] of cases) {
    assert.equal((await post('/api/settings/control', { mode })).status, 200);
    await until(() => phone.texts.some((m) => m.t === 'settings' && m.control === mode), `settings ${mode}`);
    const tap = { type: 'tap', x: 0.1, y: 0.1, count: ++n };
    phone.send(tap);
    phone.send({ type: 'clipboard', n });
    phone.send({ type: 'keyframe' });
    phone.send({ type: 'quality', q: n / 10 });
    await until(() => stdinOf(pid).filter((c) => c.type === 'quality' && c.q === n / 10).length === 1, `viewing commands under ${mode}`);
    assert.equal(stdinOf(pid).some((c) => c.type === 'tap' && c.count === n), operates, mode);
    assert.equal(stdinOf(pid).some((c) => c.type === 'clipboard' && c.n === n), operates, `the clipboard under ${mode}`);
    // The refusal comes back over the socket, after the helper may have the rest.
    if (!operates) {
      await until(() => phone.texts.some((m) => m.t === 'refused' && m.type === 'tap' && m.control === mode),
        `refused under ${mode}`);
    }
  }
  // "off" stops viewing too: the running session ends with the reason, and
  // no new one starts while it holds.
  const ev = await openEvents(svc);
  assert.equal((await post('/api/settings/control', { mode: 'off' })).status, 200);
  await until(() => phone.texts.some((m) => m.t === 'ended' && m.message === '电脑上已关闭远程查看'), 'session ended by "off"');
  await until(() => ev.events.some((e) => e.t === 'viewers' && e.list.length === 0), 'viewer gone');
  const started = starts('display', '-').length;
  phone.texts.length = 0;
  phone.send({ t: 'watch', kind: 'display', fps: 30 });
  await until(() => text(phone, 'ended'), 'watch answered');
  assert.equal(text(phone, 'ended').message, '电脑上已关闭远程查看');
  assert.equal(text(phone, 'started'), undefined);
  assert.equal(starts('display', '-').length, started, 'no helper started under "off"');
  assert.equal((await post('/api/settings/control', { mode: 'all' })).status, 200);
  ev.ws.close();
  phone.ws.close();
});

function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

// The phone stops reading: the kernel's buffers fill, then the socket's own.
async function slowPhone(s, codec, fps) {
  const phone = await openPhone(s);
  phone.send({ t: 'watch', kind: 'display', fps });
  await until(() => phone.records.length >= 1, 'first record');
  const pid = log().filter((e) => e.args && e.args[0] === 'display').pop().pid;
  if (codec === 'h264') {
    phone.send({ type: 'codec', v: 'h264' });
    await until(() => phone.records.some((r) => r[4] === 2), 'key frame');
  }
  phone.ws._socket.pause();
  return { phone, pid };
}
const written = (pid) => log().filter((e) => e.pid === pid && e.wrote).length;
const seqOf = (r) => r.readUInt32BE(17);

test('a slow phone: memory stays bounded and the newest JPEG wins', async () => {
  // This helper ignores "flow", so the relay alone has to bound what it keeps.
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile,
    FAKE_RECORD_BYTES: String(256 * 1024), FAKE_IGNORE_FLOW: '1' } });
  try {
    const { phone, pid } = await slowPhone(s, 'jpeg', 120);
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === true), 'flow pause', 1500);
    const rss = rssKiB(s.child.pid);
    const from = written(pid);
    await until(() => written(pid) > from + 400, '100 MB more written', 3000);
    assert.ok(rssKiB(s.child.pid) - rss < 40 * 1024, `the relay grew by ${rssKiB(s.child.pid) - rss} KiB`);
    const before = phone.records.length;
    const last = written(pid);
    phone.ws._socket.resume();
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === false), 'flow resume', 1500);
    await until(() => phone.records.some((r) => seqOf(r) > last), 'the newest pictures after the drain');
    const seqs = phone.records.map(seqOf);
    assert.ok(seqs.every((q, i) => i === 0 || q > seqs[i - 1]), 'in order, never an old picture after a newer one');
    assert.ok(seqs.filter((q) => q <= last).length < last - before, 'pictures were dropped');
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});

test('a slow phone on H.264: the helper pauses, and the stream resumes at a key frame', async () => {
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_RECORD_BYTES: String(256 * 1024) } });
  try {
    const { phone, pid } = await slowPhone(s, 'h264', 60);
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === true), 'flow pause', 1500);
    const before = phone.records.length;
    phone.ws._socket.resume();
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === false), 'flow resume', 1500);
    await until(() => phone.records.length > before + 3, 'records after the drain');
    const all = phone.records.map((r) => [r[4], seqOf(r)]);
    // A delta frame only ever follows the record just before it; after any gap comes a key frame.
    for (let i = 1; i < all.length; i++) {
      if (all[i][0] === 1) assert.equal(all[i][1], all[i - 1][1] + 1, `gap before the delta frame ${all[i][1]}`);
    }
    const dropped = all.some(([, q], i) => i > 0 && q !== all[i - 1][1] + 1);
    if (dropped) assert.ok(stdinOf(pid).some((c) => c.type === 'keyframe'), 'a key frame was asked for');
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});

test('stop-all ends window sessions with SIGTERM and display sessions by their input, and empties the viewers', async () => {
  const ev = await openEvents(svc);
  const a = await openPhone(svc);
  const b = await openPhone(svc);
  const wpid = await watching(a, 'window', 42);
  const dpid = await watching(b, 'display', 1);
  await until(() => ev.events.some((e) => e.t === 'viewers' && e.list.length === 2), 'two viewers');
  assert.equal((await post('/api/live/stop-all')).status, 200);
  await until(() => ev.events.filter((e) => e.t === 'viewers').pop().list.length === 0, 'viewers empty');
  await until(() => text(a, 'ended') && text(b, 'ended'), 'both phones told');
  assert.equal(text(a, 'ended').message, '电脑上结束了所有远程查看');
  assert.ok(log().some((e) => e.pid === wpid && e.signal === 'SIGTERM'));
  assert.ok(log().some((e) => e.pid === dpid && e.eof));
  assert.ok(!log().some((e) => e.pid === dpid && e.signal));
  a.ws.close(); b.ws.close(); ev.ws.close();
});

test('helper failures reach the phone as readable messages', async () => {
  const phone = await openPhone(svc);
  const cases = [[404, 3, '无法开始采集：window not found'], [502, 2, '画面被系统停止：the window was closed']];
  for (const [id, status, message] of cases) {
    phone.texts.length = 0;
    phone.send({ t: 'watch', kind: 'window', id });
    await until(() => text(phone, 'ended'), `ended ${id}`);
    assert.deepEqual([text(phone, 'ended').status, text(phone, 'ended').message], [status, message]);
  }
  phone.ws.close();

  const s = await startService({ env: { LUMARIC_HELPER: '/nonexistent/lumaric-helper' } });
  try {
    const p = await openPhone(s);
    p.send({ t: 'list' });
    p.send({ t: 'watch', kind: 'window', id: 42 });
    await until(() => text(p, 'ended') && text(p, 'list'));
    assert.equal(text(p, 'ended').message, '找不到 lumaric-helper');
    assert.deepEqual([text(p, 'list').windows, text(p, 'list').error], [[], 'ENOENT']);
    p.ws.close();
  } finally {
    await stopService(s);
  }
});

test('icons come from appicon for paired browsers; regions say when this build has none', async () => {
  // Icons start helpers: only our own page may ask, with the cookie and our Origin
  // (a page on another port of this host gets the cookie sent too, but not our Origin).
  const cookie = { Cookie: `wq=${svc.token}`, Origin: `http://127.0.0.1:${svc.port}` };
  for (const headers of [{}, { Cookie: cookie.Cookie }, { ...cookie, Origin: `http://127.0.0.1:${svc.port + 1}` }, { Origin: cookie.Origin }]) {
    assert.equal((await request(svc.port, 'GET', '/icon?app=org.example.Editor', { headers })).status, 401, JSON.stringify(headers));
  }
  const r = await request(svc.port, 'GET', '/icon?app=org.example.Editor', { headers: cookie });
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'image/png');
  assert.ok(log().some((e) => e.icon === 'org.example.Editor' && e.size === '96'));
  assert.equal((await request(svc.port, 'GET', '/icon?app=-x', { headers: cookie })).status, 404);

  const phone = await openPhone(svc);
  const pid = await watching(phone, 'window', 42);
  phone.send({ t: 'regions' });
  await until(() => text(phone, 'regions'));
  assert.equal(text(phone, 'regions').available, false);
  await until(() => stdinOf(pid).some((c) => c.type === 'regions'), 'the session is asked too');
  phone.ws.close();
});

test('awake "screen" wakes the display through the helper', async () => {
  const before = log().filter((e) => e.args && e.args[0] === 'wake').length;
  assert.equal((await post('/api/settings/awake', { mode: 'screen' })).status, 200);
  await until(() => log().filter((e) => e.args && e.args[0] === 'wake').length > before, 'wake');
  assert.equal((await post('/api/settings/awake', { mode: 'off' })).status, 200);
});

test('phone messages are bounded in size and rate', async () => {
  const big = await openPhone(svc);
  const bigClosed = new Promise((r) => big.ws.on('close', (code) => r(code)));
  big.ws.send(JSON.stringify({ type: 'text', text: 'x'.repeat(70 * 1024) }));
  assert.equal(await bigClosed, 1009);

  const flood = await openPhone(svc);
  const pid = await watching(flood, 'window', 42);
  const closed = new Promise((r) => flood.ws.on('close', (code) => r(code)));
  for (let i = 0; i < 2000; i++) flood.send({ type: 'quality', q: i / 2000 });
  assert.equal(await closed, 1008);
  const passed = stdinOf(pid).filter((c) => c.type === 'quality').length;
  assert.ok(passed <= 300 + 50, `${passed} of 2000 flooded commands reached the helper`);
});

test('a command nested too deep is answered and dropped, a [null] window list is read as empty, and the service goes on', async () => {
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_WINDOWS: '[null,7,{"id":9,"name":"ok"}]' } });
  try {
    await request(s.port, 'POST', '/api/settings/control', { headers: { Authorization: `Bearer ${s.token}` }, body: '{"mode":"phones"}' });
    const phone = await openPhone(s);
    phone.send({ t: 'watch', kind: 'display', fps: 30 });
    await until(() => text(phone, 'started'));
    // A viewing command, so even a view-only phone's message would be written to the helper.
    phone.ws.send(`{"type":"view","a":${'['.repeat(6000)}${']'.repeat(6000)}}`);
    await until(() => text(phone, 'error'), 'answered');
    assert.equal(text(phone, 'error').message, '命令无效，已忽略');
    phone.send({ t: 'list' });
    await until(() => text(phone, 'list'));
    assert.deepEqual(text(phone, 'list').windows.map((w) => [w.id, w.name]), [[9, 'ok']]);
    assert.equal((await request(s.port, 'GET', '/healthz')).status, 200);
    assert.equal(s.child.exitCode, null);
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});

test('a helper that reads slowly: drags are dropped, moves coalesced, taps and text reach it or the phone is told', async () => {
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_DRAG_MS: '150', FAKE_RECORD_BYTES: '100' } });
  try {
    const phone = await openPhone(s);
    const pid = await watching(phone, 'window', 42);
    const pad = 'p'.repeat(60 * 1024);
    for (let i = 0; i < 20; i++) phone.send({ type: 'drag', x0: 0, y0: 0, x1: 1, y1: 1, n: i, pad });
    for (let i = 0; i < 3; i++) phone.send({ type: 'tap', x: 0.5, y: 0.5, count: i });
    for (let i = 0; i < 50; i++) phone.send({ type: 'move', x: i / 50, y: 0.5 });
    for (let i = 0; i < 6; i++) phone.send({ type: 'text', text: `T${i}:${pad}` });
    phone.send({ type: 'tap', x: 0.5, y: 0.5, count: 3 });
    const lines = () => log().filter((e) => e.pid === pid && e.stdin).map((e) => e.stdin);
    const dropped = () => phone.texts.filter((m) => m.t === 'dropped');
    const has = (prefix) => lines().some((l) => l.startsWith(prefix));
    await until(() => has('{"type":"tap","x":0.5,"y":0.5,"count":3}'), 'the last tap', 1500);
    const texts = lines().filter((l) => l.startsWith('{"type":"text"')).length;
    assert.equal(texts + dropped().filter((m) => m.type === 'text').length, 6, 'every text passed or was reported');
    assert.ok(dropped().every((m) => m.message === '电脑忙不过来，这次输入没有送到'));
    assert.deepEqual(lines().filter((l) => l.startsWith('{"type":"tap"')).map((l) => JSON.parse(l).count), [0, 1, 2, 3], 'every tap, in order');
    const drags = lines().filter((l) => l.startsWith('{"type":"drag"')).length;
    const moves = lines().filter((l) => l.startsWith('{"type":"move"')).length;
    assert.ok(drags < 20 && drags >= 1, `${drags} of 20 drags passed`);
    assert.ok(moves < 50 && moves >= 1, `${moves} of 50 moves passed`);
    assert.ok(lines().some((l) => l === '{"type":"move","x":0.98,"y":0.5}'), 'the newest move passed');
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});

test('"@" lines go through the same flow control as the pictures', async () => {
  // Lines of 2 kB as fast as the helper can write them, and small pictures.
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_EVENTS: '2000', FAKE_RECORD_BYTES: '100' } });
  try {
    const phone = await openPhone(s);
    const pid = await watching(phone, 'window', 42);
    phone.ws._socket.pause();
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === true), 'flow pause', 1500);
    const before = phone.texts.length;
    phone.ws._socket.resume();
    await until(() => stdinOf(pid).some((c) => c.type === 'flow' && c.pause === false), 'flow resume', 1500);
    await until(() => phone.texts.length > before, 'lines after the drain');
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});

test('records no helper writes end the session, and the phone is told why', async () => {
  const cases = [
    [{ FAKE_FIRST_RECORD: String(64 * 1024 * 1024) }, /^a record of 67108864 bytes, more than \d+$/],
    [{ FAKE_GARBAGE: '1' }, /^(unknown record kind \d+|a record of \d+ bytes, more than \d+)$/],
  ];
  for (const [env, reason] of cases) {
    const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, ...env } });
    try {
      const phone = await openPhone(s);
      phone.send({ t: 'watch', kind: 'window', id: 42 });
      await until(() => text(phone, 'ended'), 'ended', 1000);
      const ended = text(phone, 'ended');
      assert.match(ended.reason, reason, JSON.stringify(env));
      assert.equal(ended.message, `lumaric-helper 送来的画面数据无效（${ended.reason}）`);
      phone.ws.close();
    } finally {
      await stopService(s);
    }
  }
});

test('helper processes: a few per phone, icons two at a time and one per application', async () => {
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_LINGER_MS: '2500', FAKE_ICON_MS: '300' } });
  let most = 0;
  const sampler = setInterval(() => { most = Math.max(most, childrenOf(s.child.pid)); }, 10);
  try {
    const page = { Cookie: `wq=${s.token}`, Origin: `http://127.0.0.1:${s.port}` };
    const apps = ['a', 'b', 'c', 'd', 'e', 'a', 'a', 'b'];
    const icons = await Promise.all(apps.map((a) => request(s.port, 'GET', `/icon?app=${a}`, { headers: page })));
    assert.deepEqual(icons.map((r) => r.status), apps.map(() => 404));
    assert.ok(most <= 2, `${most} icon helpers at once`);
    const rendered = log().filter((e) => e.args && e.args[0] === 'appicon' && apps.includes(e.args[1])).map((e) => e.args[1]);
    assert.deepEqual(rendered.sort(), ['a', 'b', 'c', 'd', 'e'], 'one render per application');

    most = 0;
    const phone = await openPhone(s);
    for (let i = 0; i < 12; i++) phone.send({ t: 'watch', kind: 'display', fps: 30 });
    await until(() => phone.texts.some((m) => m.t === 'ended' && m.message === '同时运行的 lumaric-helper 太多，请稍后再试'), 'refused');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(most <= 6, `${most} helpers of one phone`);
    phone.ws.close();
  } finally {
    clearInterval(sampler);
    await stopService(s);
  }
});

test('a phone sending at twice the rate is closed, a fast one below it only loses messages', async () => {
  // Paced sending: n messages every 10 ms for at most `ms`.
  const pace = async (phone, perTick, ms) => {
    const t0 = Date.now();
    while (Date.now() - t0 < ms && phone.ws.readyState === phone.ws.OPEN) {
      for (let i = 0; i < perTick; i++) phone.send({ type: 'quality', q: 0.5 });
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  const fast = await openPhone(svc);
  await watching(fast, 'window', 42);
  let code = null;
  fast.ws.on('close', (c) => { code = c; });
  await pace(fast, 10, 5000);
  await until(() => code !== null, 'closed');
  assert.equal(code, 1008, '1000 a second');

  const scroller = await openPhone(svc);
  await watching(scroller, 'window', 42);
  await pace(scroller, 2, 3000);     // about 200 a second, like two fingers scrolling on a 120 Hz screen
  assert.equal(scroller.ws.readyState, scroller.ws.OPEN);
  scroller.ws.close();
});
