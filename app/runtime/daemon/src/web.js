'use strict';
// The phone page's files, and application icons rendered by the helper.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { runOnce } = require('./helper');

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

class Icons {
  constructor(helperPath) {
    this.helperPath = helperPath;
    this.cache = new Map();  // app id -> Promise<Buffer|null>
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-icons-'));
    process.on('exit', () => fs.rmSync(this.dir, { recursive: true, force: true }));
    this.seq = 0;
  }

  render(app) {
    const file = path.join(this.dir, `${++this.seq}.png`);
    return runOnce(['appicon', app, file, '96'], { path: this.helperPath }).then((r) => {
      let png = null;
      try {
        if (r.answer && r.answer.ok === true) png = fs.readFileSync(file);
      } catch { /* no file: no icon */ }
      fs.rm(file, { force: true }, () => {});
      return png && png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) ? png : null;
    });
  }

  async serve(res, app) {
    if (typeof app !== 'string' || !app || app.length > 200 || app.startsWith('-')) {
      res.writeHead(404, { 'Content-Length': 0 });
      return res.end();
    }
    let p = this.cache.get(app);
    if (!p) {
      if (this.cache.size >= MAX_ICONS) this.cache.delete(this.cache.keys().next().value);
      p = this.render(app);
      this.cache.set(app, p);
    }
    const png = await p;
    if (!png) {
      res.writeHead(404, { 'Content-Length': 0, 'Cache-Control': 'max-age=300' });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'private, max-age=3600' });
    res.end(png);
  }
}

module.exports = { WebFiles, Icons };
