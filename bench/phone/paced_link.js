'use strict';
// A small user-space link for the benchmark: bytes (TCP) or datagrams (UDP)
// between the page and the service go through here at a fixed rate, each a
// fixed delay late, each way. TCP: what the link holds is bounded (QUEUE
// bytes a way), then reading from the sender pauses, as a full link would
// push back. UDP: datagrams past the queue are dropped (drop-tail).
const net = require('net');
const dgram = require('dgram');

const QUEUE = 64 * 1024;

// One direction: a queue drained at `bps`, each chunk handed on `delayMs`
// after it was serialised.
class Pipe {
  constructor(bps, delayMs, deliver) {
    this.perMs = bps / 8 / 1000;
    this.delayMs = delayMs;
    this.deliver = deliver;
    this.queue = [];
    this.queued = 0;
    this.free = 0;        // time the link is free again
  }

  push(chunk) {
    const now = performance.now();
    const start = Math.max(now, this.free);
    this.free = start + chunk.length / this.perMs;
    this.queued += chunk.length;
    setTimeout(() => { this.queued -= chunk.length; this.deliver(chunk); }, this.free + this.delayMs - now);
  }
}

function tcpLink({ host, port, target, bps, delayMs }) {
  const server = net.createServer((a) => {
    const b = net.connect(target.port, target.host);
    const pipe = (from, to) => {
      const p = new Pipe(bps, delayMs, (c) => {
        if (!to.destroyed) to.write(c);
        if (p.queued < QUEUE && from.isPaused()) from.resume();
      });
      from.on('data', (c) => { p.push(c); if (p.queued >= QUEUE) from.pause(); });
      from.on('end', () => setTimeout(() => to.end(), delayMs + 50));
      from.on('error', () => to.destroy());
    };
    pipe(a, b);
    pipe(b, a);
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

// Datagrams from any client to `target`: one socket towards the target per client address.
function udpLink({ host, port, target, bps, delayMs }) {
  const front = dgram.createSocket('udp4');
  const clients = new Map();
  const up = new Pipe(bps, delayMs, ({ sock, msg }) => sock.send(msg, target.port, target.host));
  const down = new Pipe(bps, delayMs, ({ addr, msg }) => front.send(msg, addr.port, addr.address));
  const sized = (o, n) => Object.assign(o, { length: n });
  front.on('message', (msg, addr) => {
    const key = `${addr.address}:${addr.port}`;
    let sock = clients.get(key);
    if (!sock) {
      sock = dgram.createSocket('udp4');
      sock.on('message', (m) => { if (down.queued < QUEUE) down.push(sized({ addr, msg: m }, m.length)); });
      clients.set(key, sock);
    }
    if (up.queued < QUEUE) up.push(sized({ sock, msg }, msg.length));
  });
  return new Promise((resolve) => front.bind(port, host, () => resolve({ close: () => { front.close(); for (const s of clients.values()) s.close(); } })));
}

module.exports = { tcpLink, udpLink };
