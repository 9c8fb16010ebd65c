'use strict';
// Shared by the phone test and its benchmark: a phone-shaped chromium on the
// service, and reading the picture the page drew.
const fs = require('fs');
const http = require('http');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const puppeteer = require('puppeteer-core');

const port = Number(process.env.VEMO_PORT);
// The page's origin: loopback, or a LAN address in a network namespace of the test's own.
const host = process.env.VEMO_HOST || '127.0.0.1';
const base = `http://${host}:${port}`;
const token = () => JSON.parse(fs.readFileSync(path.join(process.env.LUMARIC_HOME, 'config.json'), 'utf8')).token;

const PHONE = {
  viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
};

async function launch({ extraArgs = [] } = {}) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', '--disable-dev-shm-usage',
    // Peer connections between this machine's own addresses (no mDNS names for them).
    '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  args.push(...extraArgs);
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, protocolTimeout: 60000 });
  const page = await browser.newPage();
  await page.emulate(PHONE);
  return { browser, page };
}

function api(method, p, body) {
  return new Promise((resolve, reject) => {
    const headers = { Authorization: `Bearer ${token()}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) };
    const req = http.request({ host, port, path: p, method, headers }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// The colour at a fraction (u, v) of the picture, as the canvas shows it.
function colourAt(page, u, v) {
  return page.evaluate((u, v) => {
    const c = document.getElementById('screen');
    const cw = c.width, ch = c.height;
    const ctx = c.getContext('2d');
    // The picture is letterboxed: find its box from the drawn area (non-black rows and columns through the middle).
    const row = ctx.getImageData(0, Math.floor(ch / 2), cw, 1).data;
    const col = ctx.getImageData(Math.floor(cw / 2), 0, 1, ch).data;
    const lit = (d, i) => d[i * 4] + d[i * 4 + 1] + d[i * 4 + 2] > 0;
    let x0 = 0, x1 = cw - 1, y0 = 0, y1 = ch - 1;
    while (x0 < cw && !lit(row, x0)) x0++;
    while (x1 > 0 && !lit(row, x1)) x1--;
    while (y0 < ch && !lit(col, y0)) y0++;
    while (y1 > 0 && !lit(col, y1)) y1--;
    const x = Math.round(x0 + u * (x1 - x0)), y = Math.round(y0 + v * (y1 - y0));
    const p = ctx.getImageData(x, y, 1, 1).data;
    return [p[0], p[1], p[2]];
  }, u, v);
}

const near = (rgb, hex, tol = 40) => {
  const want = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return rgb.every((c, i) => Math.abs(c - want[i]) <= tol);
};

// CSS pixel position in the page of a fraction of the source (as the page maps it).
async function pagePoint(page, u, v) {
  return page.evaluate((u, v) => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    const cw = c.width, ch = c.height, dpr = cw / r.width;
    const aspect = Number(c.dataset.aspect);
    let bw = cw, bh = cw / aspect;
    if (bh > ch) { bh = ch; bw = ch * aspect; }
    return { x: r.left + ((cw - bw) / 2 + u * bw) / dpr, y: r.top + ((ch - bh) / 2 + v * bh) / dpr };
  }, u, v);
}

async function until(fn, what, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The middle of the picker's row that names `text`, in CSS pixels (taps go
// by position: the list is drawn again whenever a fresh answer arrives).
function rowPoint(page, text) {
  return page.evaluate((t) => {
    const r = [...document.querySelectorAll('.list button')].find((b) => b.textContent.includes(t)).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, text);
}

// A GTK board of our own (gtk_board.py) whose stdin we hold: "toggle" changes
// its colour. lines: "ready" and its JSON lines, parsed.
function startBoard(title, pos, extra) {
  const p = spawn('/usr/bin/python3', [path.join(__dirname, 'gtk_board.py'), title, pos, ...(extra ? [extra] : [])], { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = [];
  readline.createInterface({ input: p.stdout }).on('line', (l) => { lines.push(l.startsWith('{') ? JSON.parse(l) : l); });
  return { p, lines, send: (s) => p.stdin.write(s + '\n') };
}

// Before the page's own scripts: count what arrives and leaves on the socket
// and the data channel, keep the peer connections, and optionally take
// RTCPeerConnection away ('none'; 'jpeg' takes WebCodecs too) or allow it
// only relayed candidates ('relay').
function instrument(mode) {
  window.wsBytes = 0;
  window.sentOn = [];
  const W = window.WebSocket;
  window.WebSocket = class extends W {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', (m) => { if (typeof m.data !== 'string') window.wsBytes += m.data.byteLength; });
    }

    send(d) { window.sentOn.push(['ws', String(d)]); return super.send(d); }
  };
  if (mode === 'none' || mode === 'jpeg') {
    delete window.RTCPeerConnection;
    if (mode === 'jpeg') delete window.VideoDecoder;
    return;
  }
  const send = RTCDataChannel.prototype.send;
  RTCDataChannel.prototype.send = function (d) { window.sentOn.push(['dc', String(d)]); return send.call(this, d); };
  const P = window.RTCPeerConnection;
  window.pcs = [];
  window.RTCPeerConnection = function (cfg) {
    const pc = new P(mode === 'relay' ? { ...cfg, iceTransportPolicy: 'relay' } : cfg);
    window.pcs.push(pc);
    return pc;
  };
}

async function rtcStats(page) {
  return page.evaluate(async () => {
    const out = { bytes: 0, fmtp: '', local: '', remote: '' };
    const pc = window.pcs[window.pcs.length - 1];
    const report = await pc.getStats();
    report.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') {
        out.bytes = s.bytesReceived;
        const c = report.get(s.codecId);
        out.fmtp = c ? `${c.mimeType};${c.sdpFmtpLine}` : '';
      }
      if (s.type === 'transport' && s.selectedCandidatePairId) {
        const pair = report.get(s.selectedCandidatePairId);
        out.local = report.get(pair.localCandidateId).candidateType;
        out.remote = report.get(pair.remoteCandidateId).candidateType;
      }
    });
    return out;
  });
}

// coturn on loopback for a test or the benchmark: user phone, password secret.
function startTurn(dir, port = 34780) {
  const conf = path.join(dir, 'turnserver.conf');
  fs.writeFileSync(conf, ['listening-ip=127.0.0.1', `listening-port=${port}`, 'relay-ip=127.0.0.1', 'min-port=49160', 'max-port=49200',
    'realm=vemo.test', 'lt-cred-mech', 'user=phone:secret', 'allow-loopback-peers', 'no-tls', 'no-dtls', 'no-cli',
    'no-stun-backward-compatibility', `log-file=${path.join(dir, 'turn.log')}`, 'simple-log'].join('\n') + '\n');
  return spawn('/usr/bin/turnserver', ['-c', conf], { stdio: 'ignore' });
}

const frames = (page) => page.$eval('#screen', (c) => Number(c.dataset.frames || 0));

module.exports = { PHONE, port, host, base, token, launch, api, colourAt, near, pagePoint, rowPoint, until, frames, startBoard, instrument, rtcStats, startTurn };
