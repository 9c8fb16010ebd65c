'use strict';
// The phone page on a plain-http LAN address (run by phone_e2e.py --lan, in a
// network namespace of its own): no secure context, so no WebCodecs; the
// picture comes over WebRTC as H.264 of the negotiated profile, a tap goes
// over the data channel, and costs fewer bytes than JPEG on the same
// content; without RTCPeerConnection the page falls back to JPEG; with a
// TURN server (coturn, started here on loopback) and relay-only candidates
// the stream goes through the relay.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { PHONE, base, token, launch, api, colourAt, near, rowPoint, until, frames, startBoard, instrument, rtcStats, startTurn } = require('./phone_lib');

const results = [];
function check(ok, what) {
  results.push({ ok, what });
  console.log(`${ok ? 'ok' : 'FAIL'} - ${what}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TOGGLE_MS = 2000;

// A new phone tab in the one browser of the test.
async function open(browser, mode, board) {
  const page = await browser.newPage();
  await page.emulate(PHONE);
  await page.evaluateOnNewDocument(instrument, mode);
  await page.goto(`${base}/pair?t=${encodeURIComponent(token())}`);
  await until(() => page.evaluate(() => [...document.querySelectorAll('.list .name')].some((n) => n.textContent === 'rtc board')), 'board listed');
  const at = await rowPoint(page, 'rtc board');
  await page.touchscreen.tap(at.x, at.y);
  await until(async () => (await frames(page)) >= 1, `first picture (${mode})`, 15000);
  await until(async () => near(await colourAt(page, 0.05, 0.2), board.colour()), `board colour (${mode})`);
  return page;
}

// Bytes a second that reach the page while the board changes colour 30 times a second.
async function bytesPerSecond(page, board, count) {
  const b0 = await count();
  const t0 = Date.now();
  while (Date.now() - t0 < TOGGLE_MS) { board.send('toggle'); await sleep(33); }
  await sleep(300);
  return ((await count()) - b0) / ((Date.now() - t0) / 1000);
}

async function main() {
  const board = startBoard('rtc board', '40,60');
  board.colour = () => [...board.lines].reverse().find((e) => e.colour)?.colour || '2a9d8f';
  await until(() => board.lines.includes('ready'), 'rtc board');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-rtc-'));
  let turn, browser;
  try {
    // 1. WebRTC on a plain-http LAN origin.
    let blank;
    ({ browser, page: blank } = await launch());
    await blank.close();
    let page = await open(browser, 'rtc', board);
    const ctx = await page.evaluate(() => ({ secure: window.isSecureContext, decoder: typeof window.VideoDecoder }));
    check(!ctx.secure && ctx.decoder === 'undefined', `${new URL(base).host} is no secure context and has no WebCodecs`);
    check(await page.$eval('#screen', (c) => c.dataset.transport) === 'webrtc', 'the page uses WebRTC');
    const st = await rtcStats(page);
    check(/H264;.*profile-level-id=42e01f/.test(st.fmtp) && await page.$eval('#screen', (c) => c.dataset.profile) === '42e01f',
      `the picture is H.264 Constrained Baseline as negotiated (${st.fmtp})`);
    check(/phone peer connection: constrained-baseline 42e01f/.test(fs.readFileSync(process.env.VEMO_SERVICE_LOG, 'utf8')),
      'the service asked the helper for that profile');
    check(await page.$eval('#conn', (e) => e.textContent.includes('WebRTC')), 'the page says it uses WebRTC');

    const n = board.lines.length;
    const sent = await page.evaluate(() => window.sentOn.length);
    const tapAt = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      const a = Number(c.dataset.aspect);
      let bw = r.width, bh = r.width / a;
      if (bh > r.height) { bh = r.height; bw = r.height * a; }
      return { x: r.left + (r.width - bw) / 2 + 0.5 * bw, y: r.top + (r.height - bh) / 2 + 0.45 * bh };
    });
    await page.touchscreen.tap(tapAt.x, tapAt.y);
    await until(() => board.lines.slice(n).some((e) => e.clicked), 'the board clicked');
    const taps = (await page.evaluate(() => window.sentOn.slice(0))).slice(sent).filter(([, d]) => d.includes('"tap"'));
    check(taps.length > 0 && taps.every(([on]) => on === 'dc'), 'a tap reaches the desktop over the data channel');
    await until(async () => near(await colourAt(page, 0.05, 0.2), board.colour()), 'the new colour over WebRTC');

    const rtcRate = await bytesPerSecond(page, board, async () => (await rtcStats(page)).bytes);

    // A reload takes up the session again, with its view and its pause.
    const cdp = await page.createCDPSession();
    const mid = await page.evaluate(() => { const r = document.getElementById('screen').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
    const touch = (type, d) => cdp.send('Input.dispatchTouchEvent', { type,
      touchPoints: type === 'touchEnd' ? [] : [{ x: mid.x - d, y: mid.y, id: 1 }, { x: mid.x + d, y: mid.y, id: 2 }] });
    await touch('touchStart', 20);
    for (let d = 25; d <= 80; d += 5) { await touch('touchMove', d); await sleep(16); }
    await touch('touchEnd', 80);
    await until(() => page.$eval('#screen', (c) => Number(c.dataset.view.split(',')[2]) < 0.9), 'zoomed in');
    await page.tap('#pauseBtn');
    const view = await page.$eval('#screen', (c) => c.dataset.view);
    await page.reload();
    await until(() => page.$eval('#screen', (c) => c.dataset.transport === 'webrtc' && c.dataset.view), 'the page back');
    const back = await page.evaluate(() => ({ title: document.getElementById('title').textContent, pause: document.getElementById('pauseBtn').textContent,
      view: document.getElementById('screen').dataset.view, frames: Number(document.getElementById('screen').dataset.frames) }));
    check(back.title === 'rtc board' && back.pause === '继续' && back.view === view && back.frames === 0,
      `after a reload the page watches the board again, still paused, same view (${JSON.stringify(back)})`);
    await page.tap('#pauseBtn');
    await until(async () => (await frames(page)) >= 1, 'pictures once resumed');
    await page.close();

    // 2. No RTCPeerConnection: JPEG over the socket.
    page = await open(browser, 'none', board);
    check(await page.$eval('#screen', (c) => c.dataset.transport) === 'jpeg', 'without RTCPeerConnection the page falls back to JPEG');
    const jpegRate = await bytesPerSecond(page, board, () => page.evaluate(() => window.wsBytes));
    await page.close();
    console.log(`bytes a second while changing: WebRTC ${Math.round(rtcRate)}, JPEG ${Math.round(jpegRate)}`);
    check(rtcRate > 0 && rtcRate <= 0.6 * jpegRate, `WebRTC costs at most 0.6 times the bytes of JPEG (${(rtcRate / jpegRate).toFixed(2)})`);

    // 3. Relay-only through a TURN server, set through the settings API.
    turn = startTurn(dir);
    const ice = [{ urls: 'turn:127.0.0.1:34780?transport=udp', username: 'phone', credential: 'secret' }];
    const set = await api('POST', '/api/settings/ice', { iceServers: ice });
    check(set.status === 200 && JSON.parse(set.text).iceServers[0].username === 'phone', 'the TURN server is a setting');
    await sleep(300);
    page = await open(browser, 'relay', board);
    const relayed = await rtcStats(page);
    check(await page.$eval('#screen', (c) => c.dataset.transport) === 'webrtc' && relayed.local === 'relay',
      `the picture comes through the TURN relay (${relayed.local}/${relayed.remote})`);
  } finally {
    if (browser) await browser.close();
    if (turn) turn.kill();
    board.p.stdin.end();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const failed = results.filter((r) => !r.ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => { console.error(e.stack || String(e)); process.exit(1); });
