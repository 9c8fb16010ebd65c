'use strict';
// The phone page's files, and application icons rendered by the helper.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { runOnce, BUSY } = require('./helper');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };
// The page talks only to this service and runs only its own scripts.
const CSP = "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; style-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

class WebFiles {
  constructor(dir = path.join(__dirname, '..', 'web')) {
    // Read once: the set of files is fixed, and no request names a path of its own.
    this.files = new Map();
    for (const name of fs.readdirSync(dir)) {
      const type = TYPES[path.extname(name)];
      if (type) this.files.set(name, { type, body: fs.readFileSync(path.join(dir, name)) });
    }
  }

  file(res, name) {
    const f = this.files.get(name);
    if (!f || name === 'index.html') {
      res.writeHead(404, { 'Content-Length': 0 });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': f.type, 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' });
    res.end(f.body);
  }

  page(res) {
    const f = this.files.get('index.html');
    res.writeHead(200, { 'Content-Type': f.type, 'Cache-Control': 'no-store', 'Content-Security-Policy': CSP,
      'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer' });
    res.end(f.body);
  }
}

const MAX_ICONS = 200;
const RENDERS = 2;         // appicon helpers at a time
const MAX_WAITING = 64;    // applications waiting for one; past that, 503
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

class Icons {
  constructor(helperPath) {
    this.helperPath = helperPath;
    this.cache = new Map();  // app id -> Promise<Buffer|null|BUSY>; one render per application
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-icons-'));
    process.on('exit', () => fs.rmSync(this.dir, { recursive: true, force: true }));
    this.seq = 0;
    this.running = 0;
    this.waiting = [];       // starts of renders that wait for a place
  }

  // Runs `start` when fewer than RENDERS run; null when too many wait already.
  queued(start) {
    if (this.running >= RENDERS && this.waiting.length >= MAX_WAITING) return null;
    return new Promise((resolve) => {
      const run = () => {
        this.running++;
        start().then(resolve, () => resolve(null)).finally(() => {
          this.running--;
          const next = this.waiting.shift();
          if (next) next();
        });
      };
      if (this.running < RENDERS) run(); else this.waiting.push(run);
    });
  }

  render(app) {
    const file = path.join(this.dir, `${++this.seq}.png`);
    return runOnce(['appicon', app, file, '96'], { path: this.helperPath }).then((r) => {
      if (r.error === BUSY) return BUSY;
      let png = null;
      try {
        if (r.answer && r.answer.ok === true) png = fs.readFileSync(file);
      } catch { /* no file: no icon */ }
      fs.rm(file, { force: true }, () => {});
      return png && png.subarray(0, 8).equals(PNG) ? png : null;
    });
  }

  async serve(res, app) {
    if (typeof app !== 'string' || !app || app.length > 200 || app.startsWith('-')) {
      res.writeHead(404, { 'Content-Length': 0 });
      return res.end();
    }
    let p = this.cache.get(app);
    if (!p) {
      p = this.queued(() => this.render(app));
      if (!p) return busy(res);
      if (this.cache.size >= MAX_ICONS) this.cache.delete(this.cache.keys().next().value);
      this.cache.set(app, p);
    }
    const png = await p;
    if (png === BUSY) {
      if (this.cache.get(app) === p) this.cache.delete(app);
      return busy(res);
    }
    if (!png) {
      res.writeHead(404, { 'Content-Length': 0, 'Cache-Control': 'max-age=300' });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'private, max-age=3600' });
    res.end(png);
  }
}

// No place for a helper now: asked again later, nothing is kept.
function busy(res) {
  res.writeHead(503, { 'Content-Length': 0, 'Retry-After': '2' });
  res.end();
}

module.exports = { WebFiles, Icons };
