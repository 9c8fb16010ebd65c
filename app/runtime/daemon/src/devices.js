'use strict';
// Paired browsers. Each pairing link opened mints a credential for that one
// browser (its "wq" cookie); the state directory keeps only its hash, with
// a label and when it was first and last seen, in devices.json. Forgetting
// a device makes its cookie worthless; the service's own token is never
// handed to a browser.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const MAX_DEVICES = 64;          // past this the one seen longest ago goes
const SEEN_WRITE_MS = 60 * 1000; // "last seen" reaches the file at most this often per device

const hash = (secret) => crypto.createHash('sha256').update(secret).digest('hex');

function readList(file) {
  let v;
  try { v = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return []; }
  if (!Array.isArray(v)) return [];
  return v.filter((d) => d && typeof d.id === 'string' && /^[0-9a-f]{64}$/.test(d.hash ?? '') && typeof d.label === 'string')
    .map((d) => ({ id: d.id, hash: d.hash, label: d.label, first: Number(d.first) || 0, last: Number(d.last) || 0 }));
}

class Devices {
  constructor(dir, { log = () => {}, now = () => Date.now() } = {}) {
    this.file = path.join(dir, 'devices.json');
    this.log = log;
    this.now = now;
    this.list = readList(this.file);
    this.written = new Map();  // id -> when its last seen was written
    this.onChange = () => {};
  }

  save() {
    const tmp = `${this.file}.${process.pid}.tmp`;
    try {
      fs.writeFileSync(tmp, JSON.stringify(this.list) + '\n', { mode: 0o600 });
      fs.renameSync(tmp, this.file);
    } catch (e) {
      this.log(`paired devices not saved: ${e.code || e.name}`);
    }
  }

  // A new device: its cookie value ("ID.SECRET", cookie-safe) and entry.
  mint(kind) {
    const id = crypto.randomBytes(6).toString('hex');
    const secret = `${id}.${crypto.randomBytes(24).toString('base64url')}`;
    const taken = new Set(this.list.map((d) => d.label));
    let label = kind;
    for (let n = 2; taken.has(label); n++) label = `${kind} ${n}`;
    const t = this.now();
    const entry = { id, hash: hash(secret), label, first: t, last: t };
    this.list.push(entry);
    while (this.list.length > MAX_DEVICES) {
      const oldest = this.list.reduce((a, b) => (b.last < a.last ? b : a));
      this.list.splice(this.list.indexOf(oldest), 1);
    }
    this.save();
    this.onChange();
    return { cookie: secret, entry };
  }

  // The device a cookie value belongs to, or undefined; compared in constant time.
  find(value) {
    if (typeof value !== 'string') return undefined;
    const dot = value.indexOf('.');
    if (dot <= 0) return undefined;
    const entry = this.list.find((d) => d.id === value.slice(0, dot));
    if (!entry) return undefined;
    const a = Buffer.from(hash(value), 'hex');
    const b = Buffer.from(entry.hash, 'hex');
    return crypto.timingSafeEqual(a, b) ? entry : undefined;
  }

  seen(entry) {
    const t = this.now();
    entry.last = t;
    if (t - (this.written.get(entry.id) ?? 0) < SEEN_WRITE_MS) return;
    this.written.set(entry.id, t);
    this.save();
  }

  forget(id) {
    const i = this.list.findIndex((d) => d.id === id);
    if (i < 0) return false;
    this.list.splice(i, 1);
    this.save();
    this.onChange();
    return true;
  }

  // What the app and the desktop interface are shown: no hashes.
  shown() {
    return this.list.map(({ id, label, first, last }) => ({ id, label, first, last }));
  }
}

module.exports = { Devices, MAX_DEVICES };
