'use strict';
// What one network address may take of the service: a share of the
// connections and a rate of requests, so one neighbour cannot crowd out the
// app and the phones.
const { Bucket } = require('./limits');

const PER_ADDRESS = 32;          // connections at a time
const REQUEST_RATE = 40;         // requests a second on average...
const REQUEST_BURST = 200;       // ...in bursts of this many (a page and its icons)
const MAX_TRACKED = 4096;        // addresses with a bucket of their own

class Gate {
  constructor({ perAddress = PER_ADDRESS, rate = REQUEST_RATE, burst = REQUEST_BURST } = {}) {
    this.perAddress = perAddress;
    this.rate = rate;
    this.burst = burst;
    this.open = new Map();       // address -> connections open
    this.buckets = new Map();    // address -> Bucket
    this.refused = 0;            // requests refused since last asked
  }

  // A new connection: false when its address has its share open already.
  admit(socket) {
    const a = socket.remoteAddress || '?';
    const n = this.open.get(a) || 0;
    if (n >= this.perAddress) return false;
    this.open.set(a, n + 1);
    socket.once('close', () => {
      const left = (this.open.get(a) || 1) - 1;
      if (left > 0) this.open.set(a, left); else this.open.delete(a);
    });
    return true;
  }

  // A request (or upgrade) from an address: false when it is over its rate.
  allow(address, now = Date.now()) {
    const a = address || '?';
    let b = this.buckets.get(a);
    if (!b) {
      if (this.buckets.size >= MAX_TRACKED) this.prune(now);
      b = new Bucket(this.rate, this.burst, now);
      this.buckets.set(a, b);
    }
    if (b.take(now)) return true;
    this.refused++;
    return false;
  }

  // Addresses whose bucket has filled up again are like new ones: forget them.
  prune(now) {
    for (const [a, b] of this.buckets) if (b.full(now)) this.buckets.delete(a);
    // Still full of busy addresses: the oldest go.
    for (const a of this.buckets.keys()) {
      if (this.buckets.size < MAX_TRACKED) break;
      this.buckets.delete(a);
    }
  }
}

module.exports = { Gate, PER_ADDRESS, REQUEST_RATE, REQUEST_BURST };
