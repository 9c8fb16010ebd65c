'use strict';
// Phone page delay and cost, in chromium with a phone viewport (not a test).
// Run through the phone test's driver in its network namespace, which starts
// the virtual desktop, the service (on 10.77.0.1) and the real helper:
//   VEMO_SCRIPT_TIMEOUT=900 /usr/bin/python3 tests/app/phone/phone_e2e.py --lan bench/phone/phone_bench.js
// For each way the page can get pictures (WebRTC, H.264 through WebCodecs,
// JPEG), at 30 fps, on two links: direct (loopback) and paced (a user-space
// link of 20 Mbit/s with 5 ms each way, paced_link.js, on loopback: TCP for the socket,
// and for WebRTC a UDP link to a TURN relay on loopback, relay-only), and on
// two contents: a GTK window that changes colour, and the same with a strip
// of noise that changes too (grain: costs every bit):
//   change-to-canvas while idle: a colour change (the board's clock) until
//     the canvas shows it (the page's clock; same machine);
//   tap-to-reaction: a touch on the page until the GTK button reports the click;
//   under load, the window changing 30 times a second for 10 s:
//     change-to-canvas of each change shown, the share skipped,
//     bytes a second that reach the page, and CPU per frame drawn of the
//     relay (the service), the helper and coturn.
// BENCH_TRIALS (20) idle trials each; BENCH_ONLY=WORD,... runs only those
// whose transport, link or content is each word (BENCH_ONLY=jpeg,paced);
// BENCH_NO_ACK=1 has the page acknowledge no record, which leaves the
// socket path with the bound on its own buffer alone (as before acknowledgements).
const fs = require('fs');
const os = require('os');
const path = require('path');
const { port, launch, api, until, frames, startBoard, instrument, rtcStats, startTurn, token } = require('../../tests/app/phone/phone_lib');
const { tcpLink, udpLink } = require('./paced_link');

const TRIALS = Number(process.env.BENCH_TRIALS || 20);
const LOAD_MS = 10000;
const LAN = '10.77.0.1';
const LINK = '127.0.0.1';  // the paced link: the service's port on loopback, and the TURN relay's
const TURN_PORT = 34780;
const TURN_LINK_PORT = 34790;
const PACE = { bps: 20e6, delayMs: 5 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ticks(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(f[11]) + Number(f[12]);  // utime + stime
  } catch { return 0; }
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
  if (!xs.length) return { n: 0 };
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, median: +q(0.5).toFixed(1), p95: +q(0.95).toFixed(1), max: +s[s.length - 1].toFixed(1) };
};

async function run({ transport, link, content, board, turn }) {
  const origin = `http://${link === 'paced' ? LINK : LAN}:${port}`;
  // WebCodecs needs a secure context: this origin counts as one here.
  const { browser, page } = await launch({ extraArgs: [`--unsafely-treat-insecure-origin-as-secure=${origin}`] });
  try {
    await api('POST', '/api/settings/ice', { iceServers: transport === 'webrtc' && link === 'paced'
      ? [{ urls: `turn:${LINK}:${TURN_LINK_PORT}?transport=udp`, username: 'phone', credential: 'secret' }] : [] });
    if (process.env.BENCH_NO_ACK) {
      await page.evaluateOnNewDocument(() => {
        const send = WebSocket.prototype.send;
        WebSocket.prototype.send = function (d) { if (!String(d).startsWith('{"t":"ack"')) send.call(this, d); };
      });
    }
    await page.evaluateOnNewDocument(instrument, { webrtc: link === 'paced' ? 'relay' : 'rtc', webcodecs: 'none', jpeg: 'jpeg' }[transport]);
    await page.goto(`${origin}/pair?t=${encodeURIComponent(token())}`);
    await until(() => page.evaluate((t) => [...document.querySelectorAll('.list .name')].some((n) => n.textContent === t), board.title), 'listed');
    const at = await page.evaluate((t) => {
      const r = [...document.querySelectorAll('.list button')].find((b) => b.textContent.includes(t)).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, board.title);
    await page.touchscreen.tap(at.x, at.y);
    await until(async () => (await frames(page)) >= 1, 'first picture');
    const used = await page.$eval('#screen', (c) => c.dataset.transport);
    if (used !== transport) throw new Error(`asked for ${transport}, the page uses ${used}`);
    await sleep(1500);
    const geo = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      const dpr = c.width / r.width;
      const a = Number(c.dataset.aspect);
      let bw = c.width, bh = c.width / a;
      if (bh > c.height) { bh = c.height; bw = c.height * a; }
      const bx = (c.width - bw) / 2, by = (c.height - bh) / 2;
      return { px: Math.round(bx + 0.05 * bw), py: Math.round(by + 0.1 * bh),
        tap: { x: r.left + (bx + 0.5 * bw) / dpr, y: r.top + (by + 0.3 * bh) / dpr } };
    });
    // Every picture drawn: when, and the colour at the sample point.
    await page.evaluate(({ px, py }) => {
      const c = document.getElementById('screen');
      const ctx = c.getContext('2d', { willReadFrequently: true });
      window.benchSeen = [];
      new MutationObserver(() => {
        const d = ctx.getImageData(px, py, 1, 1).data;
        window.benchSeen.push([Date.now(), d[0], d[1], d[2]]);
      }).observe(c, { attributes: true, attributeFilter: ['data-frames'] });
    }, geo);
    const seen = () => page.evaluate(() => window.benchSeen.slice(0));
    const shownAt = (list, t, hex, until) => {
      const w = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
      const hit = list.find(([when, ...rgb]) => when >= t && when < until && rgb.every((v, i) => Math.abs(v - w[i]) <= 40));
      return hit ? hit[0] : null;
    };

    const idle = [];
    for (let i = 0; i < TRIALS; i++) {
      const n = board.lines.length;
      board.send('toggle');
      const ev = await until(() => board.lines.slice(n).find((e) => e.toggled), 'toggled');
      const shown = await until(async () => shownAt(await seen(), ev.t, ev.colour, Infinity), 'colour on the canvas', 5000);
      idle.push(shown - ev.t);
      await sleep(60 + Math.random() * 80);
    }

    const tap = [];
    let missed = 0;  // taps the board never reported within 5 s
    for (let i = 0; i < Math.min(TRIALS, 10); i++) {
      const n = board.lines.length;
      const t0 = Date.now();
      await page.touchscreen.tap(geo.tap.x, geo.tap.y);
      const ev = await until(() => board.lines.slice(n).find((e) => e.clicked), 'clicked', 5000).catch(() => null);
      if (ev) tap.push(ev.t - t0); else missed++;
      await sleep(400 + Math.random() * 100);
    }

    const service = Number(process.env.VEMO_SERVICE_PID);
    const helpers = helperPids(service);
    const bytes = transport === 'webrtc' ? async () => (await rtcStats(page)).bytes : () => page.evaluate(() => window.wsBytes);
    const f0 = await frames(page), b0 = await bytes();
    const s0 = ticks(service), h0 = helpers.reduce((a, p) => a + ticks(p), 0), c0 = turn ? ticks(turn.pid) : 0;
    const from = board.lines.length;
    const start = Date.now();
    while (Date.now() - start < LOAD_MS) { board.send('toggle'); await sleep(33); }
    await sleep(1000);
    const elapsed = (Date.now() - start) / 1000;
    const f1 = await frames(page), b1 = await bytes();
    const s1 = ticks(service), h1 = helpers.reduce((a, p) => a + ticks(p), 0), c1 = turn ? ticks(turn.pid) : 0;
    const list = await seen();
    const changes = board.lines.slice(from).filter((e) => e.toggled);
    const load = [];
    // The board goes round 8 colours: a change is told apart from the next
    // of its colour, 8 changes later.
    changes.forEach((ev, i) => {
      const again = changes[i + 8] ? changes[i + 8].t : Infinity;
      const shown = shownAt(list, ev.t, ev.colour, again);
      if (shown !== null) load.push(shown - ev.t);
    });
    const hz = 100;  // clock ticks a second (USER_HZ)
    const drawn = Math.max(1, f1 - f0);
    const perFrame = (t) => +((t * 1000) / hz / drawn).toFixed(3);
    return {
      transport, link, content,
      idleChangeMs: stats(idle),
      tapMs: { ...stats(tap), missed },
      load: {
        changeMs: stats(load), over100ms: +(load.filter((d) => d > 100).length / Math.max(1, load.length)).toFixed(3),
        skipped: +(1 - load.length / Math.max(1, changes.length)).toFixed(3),
        fps: +(drawn / elapsed).toFixed(1), bytesPerSecond: Math.round((b1 - b0) / elapsed),
        cpuMsPerFrame: { relay: perFrame(s1 - s0), helper: perFrame(h1 - h0), ...(turn ? { turn: perFrame(c1 - c0) } : {}) },
      },
    };
  } finally {
    await browser.close();
  }
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-bench-'));
  const turn = startTurn(dir, TURN_PORT);
  const links = [
    await tcpLink({ host: LINK, port, target: { host: LAN, port }, ...PACE }),
    await udpLink({ host: LINK, port: TURN_LINK_PORT, target: { host: '127.0.0.1', port: TURN_PORT }, ...PACE }),
  ];
  const boards = {};
  for (const [content, title, pos, extra] of [['plain', 'bench board', '40,60'], ['grain', 'grain board', '560,40', 'grain']]) {
    boards[content] = startBoard(title, pos, extra);
    boards[content].title = title;
  }
  const only = process.env.BENCH_ONLY ? process.env.BENCH_ONLY.split(',') : null;
  try {
    for (const b of Object.values(boards)) await until(() => b.lines.includes('ready'), b.title);
    const results = [];
    for (const content of ['plain', 'grain']) {
      for (const link of ['direct', 'paced']) {
        for (const transport of ['webrtc', 'webcodecs', 'jpeg']) {
          if (only && !only.every((w) => [transport, link, content].includes(w))) continue;
          const r = await run({ transport, link, content, board: boards[content], turn: transport === 'webrtc' && link === 'paced' ? turn : null });
          console.log(JSON.stringify(r));
          results.push(r);
        }
      }
    }
    fs.writeFileSync(path.join(process.env.VEMO_ARTIFACTS, 'phone-bench.json'), JSON.stringify(results, null, 2) + '\n');
  } finally {
    for (const b of Object.values(boards)) b.p.stdin.end();
    for (const l of links) l.close();
    turn.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.stack || String(e)); process.exit(1); });
