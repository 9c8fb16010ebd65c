'use strict';
// Runs lumaric-helper: one-shot jobs that answer one JSON line, and streaming
// sessions whose standard output carries frame records and whose standard
// error carries "@" event lines.
const { spawn } = require('child_process');
const { EventEmitter } = require('events');

const HEADER = 17;
const MAX_RECORD = 64 * 1024 * 1024;   // far above any picture the helper makes
const MAX_ANSWER = 4 * 1024 * 1024;
const MAX_ERR_LINE = 256 * 1024;

function helperPath() {
  return process.env.LUMARIC_HELPER || 'lumaric-helper';
}

// One-shot subcommand: resolves to { status, answer, error } and never rejects.
function runOnce(args, { timeoutMs = 10000, path = helperPath() } = {}) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      resolve({ status: null, error: e.code || e.message });
      return;
    }
    let out = Buffer.alloc(0);
    let err = '';
    let failed;
    const timer = setTimeout(() => { failed = 'timed out'; child.kill('SIGKILL'); }, timeoutMs);
    child.stdout.on('data', (c) => {
      if (out.length + c.length > MAX_ANSWER) { failed = 'answer too long'; child.kill('SIGKILL'); return; }
      out = Buffer.concat([out, c]);
    });
    child.stderr.on('data', (c) => { if (err.length < 4096) err += c; });
    child.on('error', (e) => { failed = e.code || e.message; });
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      const text = out.toString('utf8').trim();
      let answer;
      try { answer = text ? JSON.parse(text) : undefined; } catch { answer = undefined; }
      const lastErr = err.trim().split('\n').pop() || '';
      resolve({ status, signal, answer, error: failed || (answer === undefined ? lastErr || `status ${status}` : undefined) });
    });
  });
}

// Splits a byte stream into frame records as the helper writes them.
class RecordReader {
  constructor(onRecord) {
    this.onRecord = onRecord;
    this.chunks = [];
    this.size = 0;
    this.need = HEADER;
    this.broken = false;
  }

  push(chunk) {
    this.chunks.push(chunk);
    this.size += chunk.length;
    while (!this.broken && this.size >= this.need) {
      const buf = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks, this.size);
      const len = buf.readUInt32BE(0);
      if (len > MAX_RECORD) { this.broken = true; return false; }
      const total = HEADER + len;
      if (buf.length < total) { this.chunks = [buf]; this.need = total; return true; }
      // A view, not a copy: the buffer it shares holds at most this record and the start of the next.
      this.onRecord(buf.subarray(0, total));
      const rest = buf.subarray(total);
      this.chunks = rest.length ? [rest] : [];
      this.size = rest.length;
      this.need = HEADER;
    }
    return !this.broken;
  }
}

// "@TAG PAYLOAD" to { tag, data }; other lines give undefined.
function parseEventLine(line) {
  const m = /^@([a-z]+) (.*)$/s.exec(line);
  if (!m) return undefined;
  const [, tag, payload] = m;
  if (tag === 'cursor') {
    const p = payload.split(' ').map(Number);
    return p.length === 2 && p.every(Number.isFinite) ? { tag, data: { x: p[0], y: p[1] } } : undefined;
  }
  try { return { tag, data: JSON.parse(payload) }; } catch { return { tag, data: payload }; }
}

// A streaming session. Events: 'record' (Buffer), 'event' ({tag, data}),
// 'end' ({ status, signal, reason, error }).
class Session extends EventEmitter {
  constructor(args, { path = helperPath() } = {}) {
    super();
    this.args = args;
    this.reason = undefined;
    this.ended = false;
    this.child = spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.pid = this.child.pid;
    const reader = new RecordReader((r) => this.emit('record', r));
    this.child.stdout.on('data', (c) => { if (!reader.push(c)) this.terminate(); });
    let pending = '';
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (c) => {
      pending += c;
      let i;
      while ((i = pending.indexOf('\n')) >= 0) {
        this.line(pending.slice(0, i));
        pending = pending.slice(i + 1);
      }
      if (pending.length > MAX_ERR_LINE) pending = '';
    });
    this.child.stdin.on('error', () => {});  // a helper that has ended takes no more commands
    this.child.on('error', (e) => { this.spawnError = e.code || e.message; });
    this.child.on('close', (status, signal) => {
      this.ended = true;
      clearTimeout(this.killTimer);
      this.emit('end', { status, signal, reason: this.reason, error: this.spawnError });
    });
  }

  line(text) {
    const ev = parseEventLine(text);
    if (ev) { this.emit('event', ev); return; }
    const m = /^(start failed|stopped): (.*)$/.exec(text);
    if (m) this.reason = m[2];
  }

  // One command line on the helper's standard input.
  send(obj) {
    if (this.ended || this.child.stdin.destroyed) return false;
    this.child.stdin.write(JSON.stringify(obj) + '\n');
    return true;
  }

  // Ends the session the gentle way (end of input), then harder after a grace period.
  close(graceMs = 5000) {
    if (this.ended) return;
    this.child.stdin.end();
    this.escalate(graceMs);
  }

  // SIGTERM: a window session puts a fitted window back and ends with status 0.
  terminate(graceMs = 5000) {
    if (this.ended) return;
    this.child.kill('SIGTERM');
    this.escalate(graceMs);
  }

  // After the grace period SIGTERM, and SIGKILL 3 s after that.
  escalate(graceMs) {
    if (this.killTimer) return;
    this.killTimer = setTimeout(() => {
      if (this.ended) return;
      this.child.kill('SIGTERM');
      this.killTimer = setTimeout(() => { if (!this.ended) this.child.kill('SIGKILL'); }, 3000);
      this.killTimer.unref();
    }, graceMs);
    this.killTimer.unref();
  }
}

module.exports = { runOnce, Session, RecordReader, parseEventLine, helperPath, HEADER };
