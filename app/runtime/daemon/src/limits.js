'use strict';
// Bounds on what others send: JSON that is too deep or too big to pass on,
// token buckets for rates, and error descriptions that are safe to log.

// Nesting deeper than this is no command or answer of ours; serialising it
// again could exhaust the stack.
const MAX_DEPTH = 32;

// Whether a parsed JSON value nests at most `max` levels (a scalar is level 0).
// The recursion stops at max + 1, so it never goes deep itself.
function depthWithin(value, max = MAX_DEPTH) {
  if (value === null || typeof value !== 'object') return true;
  if (max <= 0) return false;
  for (const k in value) {
    if (!depthWithin(value[k], max - 1)) return false;
  }
  return true;
}

// JSON text to a value, or undefined when it is not JSON or nests too deep.
function parseBounded(text, maxDepth = MAX_DEPTH) {
  let v;
  try { v = JSON.parse(text); } catch { return undefined; }
  return depthWithin(v, maxDepth) ? v : undefined;
}

// A value that passed depthWithin as one JSON line of at most maxBytes UTF-8
// bytes (line feed included), or undefined.
function lineOf(value, maxBytes) {
  const text = JSON.stringify(value);
  if (typeof text !== 'string') return undefined;
  const line = text + '\n';
  // Each UTF-16 unit is at most 3 bytes; count exactly only near the bound.
  if (line.length * 3 > maxBytes && Buffer.byteLength(line) > maxBytes) return undefined;
  return line;
}

// Allows `rate` a second on average and bursts of `burst`.
class Bucket {
  constructor(rate, burst, now = Date.now()) { this.rate = rate; this.burst = burst; this.level = burst; this.at = now; }

  fill(now) {
    this.level = Math.min(this.burst, this.level + ((now - this.at) / 1000) * this.rate);
    this.at = now;
  }

  take(now = Date.now()) {
    this.fill(now);
    if (this.level < 1) return false;
    this.level -= 1;
    return true;
  }

  full(now = Date.now()) {
    this.fill(now);
    return this.level >= this.burst;
  }
}

// What went wrong and where, without the message: messages of parse errors
// quote the input, which may be typed text.
function describeError(e) {
  if (!(e instanceof Error)) return typeof e;
  const at = String(e.stack || '').split('\n').map((l) => l.trim()).find((l) => l.startsWith('at '));
  const where = at ? at.replace(/^at (?:.*\()?(?:.*\/)?([^/()]+?)\)?$/, '$1') : '?';
  return `${e.name}${e.code ? ` ${e.code}` : ''} at ${where}`;
}

module.exports = { MAX_DEPTH, depthWithin, parseBounded, lineOf, Bucket, describeError };
