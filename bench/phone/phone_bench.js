'use strict';
// Phone page latency and relay cost, in chromium with a phone viewport on
// loopback (not a test). Run through the phone test's driver, which starts
// the virtual desktop, the service and the real helper:
//   /usr/bin/python3 tests/app/phone/phone_e2e.py bench/phone/phone_bench.js
// For each codec the page would use (H.264 where WebCodecs is there, JPEG
// otherwise), at 30 fps:
//   change-to-canvas: a GTK window switches colour (its own clock) until the
//     canvas shows the new colour (the page's clock; same machine);
//   tap-to-reaction: a touch on the page until the GTK button reports the click;
//   relay CPU per frame against the helper's, while the window changes 30
//     times a second for 10 s.
const fs = require('fs');
const path = require('path');
const { base, token, launch, until, frames, startBoard } = require('../../tests/app/phone/phone_lib');

const TRIALS = Number(process.env.BENCH_TRIALS || 100);
const COLOURS = ['2a9d8f', 'c0392b'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ticks(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);  // utime + stime
}

function helperPids(parent) {
  const out = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const comm = s.slice(s.indexOf('(') + 1, s.lastIndexOf(')'));
      const ppid = Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && comm.startsWith('lumaric-helper')) out.push(Number(d));
    } catch { /* gone */ }
  }
  return out;
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, median: +q(0.5).toFixed(1), p95: +q(0.95).toFixed(1), min: +s[0].toFixed(1), max: +s[s.length - 1].toFixed(1) };
};

async function run(codec, board) {
  const { browser, page } = await launch();
  try {
    if (codec === 'jpeg') await page.evaluateOnNewDocument(() => { delete window.VideoDecoder; });
    await page.goto(`${base}/pair?t=${encodeURIComponent(token())}`);
    await until(() => page.evaluate(() => [...document.querySelectorAll('.list .name')].some((n) => n.textContent === 'bench board')), 'listed');
    const at = await page.evaluate(() => {
      const r = [...document.querySelectorAll('.list button')].find((b) => b.textContent.includes('bench board')).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await page.touchscreen.tap(at.x, at.y);
    await until(async () => (await frames(page)) >= 1, 'first picture');
    await sleep(1500);
    // Where the board's background and its button are, in canvas and page pixels.
    const geo = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      const dpr = c.width / r.width;
      const a = Number(c.dataset.aspect);
      let bw = c.width, bh = c.width / a;
      if (bh > c.height) { bh = c.height; bw = c.height * a; }
      const bx = (c.width - bw) / 2, by = (c.height - bh) / 2;
      return { px: Math.round(bx + 0.05 * bw), py: Math.round(by + 0.2 * bh),
        tap: { x: r.left + (bx + 0.5 * bw) / dpr, y: r.top + (by + 0.45 * bh) / dpr } };
    });
    // Every picture drawn: when, and the colour at the sample point.
    await page.evaluate(({ px, py }) => {
      const c = document.getElementById('screen');
      const ctx = c.getContext('2d');
      window.benchSeen = [];
      new MutationObserver(() => {
        const d = ctx.getImageData(px, py, 1, 1).data;
        window.benchSeen.push([Date.now(), d[0], d[1], d[2]]);
      }).observe(c, { attributes: true, attributeFilter: ['data-frames'] });
    }, geo);
    const seenAfter = (t, hex) => page.evaluate((t, want) => {
      const w = [0, 2, 4].map((i) => parseInt(want.slice(i, i + 2), 16));
      const hit = window.benchSeen.find(([at, ...rgb]) => at >= t && rgb.every((v, i) => Math.abs(v - w[i]) <= 40));
      return hit ? hit[0] : null;
    }, t, hex);

    const change = [];
    for (let i = 0; i < TRIALS; i++) {
      const n = board.lines.length;
      board.send('toggle');
      const ev = await until(() => board.lines.slice(n).find((e) => e.toggled), 'toggled');
      const shown = await until(() => seenAfter(ev.t, COLOURS[ev.toggled % 2]), 'colour on the canvas', 5000);
      change.push(shown - ev.t);
      await sleep(40 + Math.random() * 80);
    }

    const tap = [];
    for (let i = 0; i < TRIALS; i++) {
      const n = board.lines.length;
      const t0 = Date.now();
      await page.touchscreen.tap(geo.tap.x, geo.tap.y);
      const ev = await until(() => board.lines.slice(n).find((e) => e.clicked), 'clicked', 5000);
      tap.push(ev.t - t0);
      // Apart enough that the desktop never counts two taps as a double click.
      await sleep(400 + Math.random() * 100);
    }

    const service = Number(process.env.VEMO_SERVICE_PID);
    const helpers = helperPids(service);
    const f0 = await frames(page);
    const s0 = ticks(service), h0 = helpers.reduce((a, p) => a + ticks(p), 0);
    const end = Date.now() + 10000;
    while (Date.now() < end) { board.send('toggle'); await sleep(33); }
    await sleep(300);
    const f1 = await frames(page);
    const s1 = ticks(service), h1 = helpers.reduce((a, p) => a + ticks(p), 0);
    const hz = 100;  // clock ticks a second (USER_HZ)
    const framesDrawn = f1 - f0;
    return {
      codec,
      changeToCanvasMs: stats(change),
      tapToReactionMs: stats(tap),
      cpu: { frames: framesDrawn, fps: +(framesDrawn / 10.3).toFixed(1),
        relayMsPerFrame: +(((s1 - s0) * 1000) / hz / framesDrawn).toFixed(3),
        helperMsPerFrame: +(((h1 - h0) * 1000) / hz / framesDrawn).toFixed(3),
        relayShare: +((s1 - s0) / Math.max(1, h1 - h0)).toFixed(3) },
    };
  } finally {
    await browser.close();
  }
}

async function main() {
  const board = startBoard('bench board', '700,300');
  await until(() => board.lines.includes('ready'), 'bench board');
  await sleep(800);
  try {
    const results = [];
    for (const codec of ['h264', 'jpeg']) {
      const r = await run(codec, board);
      console.log(JSON.stringify(r));
      results.push(r);
    }
    fs.writeFileSync(path.join(process.env.VEMO_ARTIFACTS, 'phone-bench.json'), JSON.stringify(results, null, 2) + '\n');
  } finally {
    board.p.stdin.end();
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.stack || String(e)); process.exit(1); });
