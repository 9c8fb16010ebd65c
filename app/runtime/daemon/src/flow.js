'use strict';
// Delay bounded in time on the phone socket: the page acknowledges the bytes
// of the records it got, so what is in flight counts every buffer on the way
// (ours, the kernel's, the network's). At most TARGET_MS of the measured
// delivery rate is let into flight; what does not fit waits for the next
// acknowledgement. The rate also steers the picture: lower JPEG quality or
// H.264 bit rate while the link holds pictures back, back up once it has not
// for a while.

const TARGET_MS = 100;
const MIN_BUDGET = 16 * 1024;    // bytes in flight allowed whatever the rate
const RATE_WINDOW_MS = 1000;     // the delivery rate is the best sample of this long
const SAMPLES = 256;             // records whose delivery is still to be measured

class AckFlow {
  constructor({ targetMs = TARGET_MS, now = Date.now } = {}) {
    this.targetMs = targetMs;
    this.now = now;
    this.sentTotal = 0;
    this.ackedTotal = 0;
    this.pending = [];   // { end, at } per record in flight
    this.ackedAt = now();
    this.rates = [];     // [time, bytes a ms]
    this.best = 0;       // bytes a ms
  }

  inflight() { return this.sentTotal - this.ackedTotal; }


  // Bytes a second the link delivered lately (0 before the first measure).
  rate() { return this.best * 1000; }

  budget() { return Math.max(MIN_BUDGET, this.best * this.targetMs); }

  // Whether a record of this size may go now: always onto an empty link.
  mayOpen(size) {
    const n = this.inflight();
    return n === 0 || n + size <= this.budget();
  }

  sent(size) {
    this.sentTotal += size;
    if (this.pending.length >= SAMPLES) this.pending.shift();
    this.pending.push({ end: this.sentTotal, at: this.now() });
  }

  // The page has had `total` bytes of records; false when that is no news
  // (or more than was sent: not believed).
  acked(total) {
    if (!Number.isFinite(total) || total <= this.ackedTotal || total > this.sentTotal) return false;
    const now = this.now();
    // The records acknowledged now: their bytes over the time the link was
    // busy with them, from when the first left or, when it waited behind
    // others, from the acknowledgement before (the one that freed the link).
    const first = this.pending[0];
    const ms = Math.max(1, now - Math.max(first ? first.at : now, this.ackedAt));
    this.rates.push([now, (total - this.ackedTotal) / ms]);
    this.ackedTotal = total;
    while (this.pending.length && this.pending[0].end <= total) this.pending.shift();
    this.ackedAt = now;
    while (this.rates.length && now - this.rates[0][0] > RATE_WINDOW_MS) this.rates.shift();
    if (this.rates.length) this.best = Math.max(...this.rates.map(([, r]) => r));
    return true;
  }
}

// Quality and bit rate below what the page asked for, from how the link
// fares: every STEP_MS, down when records waited for the link since the last
// step or a record takes the link longer than FRAME_MS, and up a step every
// STEP_MS once CALM_MS went by without waiting, while a record a quarter
// bigger would still fit FRAME_MS.
const STEP_MS = 500;
const CALM_MS = 2000;
const FRAME_MS = 50;
const QUALITY = { MIN: 0.2, DOWN: 0.1, UP: 0.05 };
const BITRATE = { MIN: 300000, SHARE: 0.8, UP: 1.15 };

class Adapt {
  constructor({ now = Date.now } = {}) {
    this.now = now;
    this.wantQ = 0.6;
    this.wantBps = 3000000;
    this.q = this.wantQ;
    this.bps = this.wantBps;
    this.blocked = false;
    this.calmSince = now();
    this.frameBytes = 0;   // records' size, smoothed
  }

  sized(bytes) { this.frameBytes = this.frameBytes ? this.frameBytes * 0.75 + bytes * 0.25 : bytes; }

  // What the page asked for: the ceiling.
  askQuality(q) { this.wantQ = q; this.q = Math.min(this.q, q); if (!this.blocked) this.q = q; return this.q; }

  askBitrate(bps) { this.wantBps = bps; this.bps = Math.min(this.bps, bps); if (!this.blocked) this.bps = bps; return this.bps; }

  waited() { this.blocked = true; }

  // One step with the delivery rate (bytes a second): the commands for the
  // helper, if any change.
  step(rate) {
    const now = this.now();
    const out = [];
    const fits = (scale) => !rate || this.frameBytes * scale <= (rate * FRAME_MS) / 1000;
    if (this.blocked || !fits(1)) {
      this.blocked = false;
      this.calmSince = now;
      const q = Math.max(QUALITY.MIN, +(this.q - QUALITY.DOWN).toFixed(2));
      if (q < this.q) { this.q = q; out.push({ type: 'quality', q }); }
      const bps = Math.round(Math.max(BITRATE.MIN, Math.min(this.bps, rate * 8 * BITRATE.SHARE)));
      if (rate > 0 && bps < this.bps) { this.bps = bps; out.push({ type: 'bitrate', bps }); }
    } else if (now - this.calmSince >= CALM_MS && fits(1.25)) {
      const q = Math.min(this.wantQ, +(this.q + QUALITY.UP).toFixed(2));
      if (q > this.q) { this.q = q; out.push({ type: 'quality', q }); }
      const bps = Math.round(Math.min(this.wantBps, this.bps * BITRATE.UP));
      if (bps > this.bps) { this.bps = bps; out.push({ type: 'bitrate', bps }); }
    }
    return out;
  }
}

module.exports = { AckFlow, Adapt, TARGET_MS, STEP_MS };
