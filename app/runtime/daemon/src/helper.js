'use strict';
// Runs lumaric-helper: one-shot jobs that answer one JSON line, and streaming
// sessions whose standard output carries frame records and whose standard
// error carries "@" event lines.
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const { depthWithin, parseBounded } = require('./limits');

const HEADER = 17;
const MAX_RECORD = 16 * 1024 * 1024;   // several times the biggest picture a phone asks for
const MAX_ANSWER = 4 * 1024 * 1024;
const MAX_ERR_LINE = 256 * 1024;
const MAX_HELPERS = 16;                // helper processes of every kind at a time
const BUSY = 'too many helpers running';

// Bytes of commands: in the pipe's own buffer before more wait in our queue,
// and in that queue before commands are refused.
const STDIN_HIGH = 64 * 1024;
const QUEUE_MAX = 256 * 1024;
// While the helper is behind: commands whose newest one replaces the one
// queued right before it, and commands that are dropped instead of queued.
const LATEST = new Set(['move', 'view']);
const LOSSY = new Set(['drag']);

function helperPath() {
  return process.env.LUMARIC_HELPER || 'lumaric-helper';
}

// Places for helper processes: the service's total, and any pool a caller
// gives (a phone's own). claim() takes one in each and gives a release
// function, or null when one of them is full.
class Pool {
  constructor(max) { this.max = max; this.used = 0; }
}
const allHelpers = new Pool(MAX_HELPERS);

function claim(pool) {
  const pools = pool ? [allHelpers, pool] : [allHelpers];
  if (pools.some((p) => p.used >= p.max)) return null;
  for (const p of pools) p.used++;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    for (const p of pools) p.used--;
  };
}

// One-shot subcommand: resolves to { status, answer, error } and never rejects.
function runOnce(args, { timeoutMs = 10000, path = helperPath(), pool } = {}) {
  return new Promise((resolve) => {
    const release = claim(pool);
    if (!release) { resolve({ status: null, error: BUSY }); return; }
    let child;
    try {
      child = spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      release();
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
      release();
      clearTimeout(timer);
      const text = out.toString('utf8').trim();
      const answer = text ? parseBounded(text) : undefined;
      const lastErr = err.trim().split('\n').pop() || '';
      resolve({ status, signal, answer, error: failed || (answer === undefined ? lastErr || `status ${status}` : undefined) });
    });
  });
}

// Splits a byte stream into frame records as the helper writes them. A
// header that no helper writes (an unknown kind, a length past MAX_RECORD)
// breaks the stream: `fault` says why, and nothing more is kept.
class RecordReader {
  constructor(onRecord) {
    this.onRecord = onRecord;
    this.chunks = [];
    this.size = 0;
    this.need = HEADER;
    this.fault = null;
  }

  push(chunk) {
    if (this.fault) return false;
    this.chunks.push(chunk);
    this.size += chunk.length;
    while (this.size >= this.need) {
      const buf = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks, this.size);
      const len = buf.readUInt32BE(0);
      if (buf[4] > 2) return this.fail(`unknown record kind ${buf[4]}`);
      if (len > MAX_RECORD) return this.fail(`a record of ${len} bytes, more than ${MAX_RECORD}`);
      const total = HEADER + len;
      if (buf.length < total) { this.chunks = [buf]; this.need = total; return true; }
      // A view, not a copy: the buffer it shares holds at most this record and the start of the next.
      this.onRecord(buf.subarray(0, total));
      const rest = buf.subarray(total);
      this.chunks = rest.length ? [rest] : [];
      this.size = rest.length;
      this.need = HEADER;
    }
    return true;
  }

  fail(why) {
    this.fault = why;
    this.chunks = [];
    this.size = 0;
    return false;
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
  let data;
  try { data = JSON.parse(payload); } catch { return { tag, data: payload }; }
  // Nothing a helper reports nests deeply; such a line is dropped.
  return depthWithin(data) ? { tag, data } : undefined;
}

// A streaming session. Events: 'record' (Buffer), 'event' ({tag, data}),
// 'end' ({ status, signal, reason, error, fault }). Throws an Error with
// code BUSY when no place for another helper is free.
class Session extends EventEmitter {
  constructor(args, { path = helperPath(), pool } = {}) {
    super();
    this.args = args;
    this.reason = undefined;
    this.fault = undefined;   // what was wrong with the helper's records, when that ended it
    this.ended = false;
    this.queue = [];          // commands waiting for the helper: { type, line }
    this.queued = 0;          // their bytes
    this.waitingDrain = false;
    const release = claim(pool);
    if (!release) throw Object.assign(new Error(BUSY), { code: BUSY });
    try {
      this.child = spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    } catch (e) {
      release();
      throw e;
    }
    this.pid = this.child.pid;
    const reader = new RecordReader((r) => this.emit('record', r));
    this.child.stdout.on('data', (c) => {
      if (reader.push(c) || this.fault) return;
      this.fault = reader.fault;
      this.terminate();
    });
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
      release();
      this.ended = true;
      this.queue = [];
      clearTimeout(this.killTimer);
      this.emit('end', { status, signal, reason: this.reason, error: this.spawnError, fault: this.fault });
    });
  }

  line(text) {
    const ev = parseEventLine(text);
    if (ev) { this.emit('event', ev); return; }
    const m = /^(start failed|stopped): (.*)$/.exec(text);
    if (m) this.reason = m[2];
  }

  // One command of the service's own on the helper's standard input; it is never dropped.
  send(obj) {
    return this.sendLine(obj.type, JSON.stringify(obj) + '\n', true) !== 'ended';
  }

  // One command line on the helper's standard input, without ever keeping more
  // than about STDIN_HIGH + QUEUE_MAX bytes for a helper that reads slowly.
  // Gives 'sent', 'queued' (waits for the helper), 'dropped' (a lossy type
  // while the helper is behind), 'refused' (the queue is full) or 'ended'.
  // `must` commands are queued whatever the queue holds.
  sendLine(type, line, must = false) {
    const stdin = this.child.stdin;
    if (this.ended || stdin.destroyed || stdin.writableEnded) return 'ended';
    if (!this.queue.length && stdin.writableLength < STDIN_HIGH) {
      stdin.write(line);
      return 'sent';
    }
    const last = this.queue[this.queue.length - 1];
    if (LATEST.has(type) && last && last.type === type) {
      this.queued += line.length - last.line.length;
      last.line = line;
      return 'queued';
    }
    if (!must && LOSSY.has(type)) return 'dropped';
    if (!must && this.queued + line.length > QUEUE_MAX) return 'refused';
    this.queue.push({ type, line });
    this.queued += line.length;
    this.awaitDrain();
    return 'queued';
  }

  awaitDrain() {
    if (this.waitingDrain) return;
    this.waitingDrain = true;
    this.child.stdin.once('drain', () => { this.waitingDrain = false; this.flush(); });
  }

  flush() {
    const stdin = this.child.stdin;
    while (this.queue.length && !stdin.destroyed && !stdin.writableEnded && stdin.writableLength < STDIN_HIGH) {
      const e = this.queue.shift();
      this.queued -= e.line.length;
      stdin.write(e.line);
    }
    if (this.queue.length && !stdin.destroyed && !stdin.writableEnded) this.awaitDrain();
  }

  // Ends the session the gentle way (end of input), then harder after a grace period.
  close(graceMs = 5000) {
    if (this.ended) return;
    this.queue = [];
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

module.exports = { runOnce, Session, RecordReader, parseEventLine, helperPath, Pool, HEADER, MAX_RECORD, BUSY };
