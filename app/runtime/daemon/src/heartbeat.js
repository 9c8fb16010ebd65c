'use strict';
// Liveness of WebSocket peers: every PING_MS a ping; a peer that has not been
// heard from (a pong or any message) for DEAD_MS, and that is not taking the
// bytes sent to it either, is cut off, which frees its slot.
const PING_MS = 5000;
const DEAD_MS = 20000;

// Bytes the kernel has taken from this socket so far: it grows only while the peer reads.
function sentBytes(ws) {
  const s = ws._socket;
  return s ? s.bytesWritten - s.writableLength : 0;
}

class Heartbeat {
  constructor({ pingMs = PING_MS, deadMs = DEAD_MS, onDead = () => {}, now = Date.now } = {}) {
    this.deadMs = deadMs;
    this.now = now;
    this.onDead = onDead;
    this.peers = new Set();
    this.timer = setInterval(() => this.tick(), pingMs);
    this.timer.unref();
  }

  watch(ws) {
    const peer = { ws, heard: this.now(), sent: sentBytes(ws) };
    const heard = () => { peer.heard = this.now(); };
    ws.on('pong', heard);
    ws.on('message', heard);
    ws.on('close', () => this.peers.delete(peer));
    this.peers.add(peer);
  }

  tick() {
    const now = this.now();
    for (const peer of this.peers) {
      const { ws } = peer;
      if (ws.readyState !== ws.OPEN) continue;
      const sent = sentBytes(ws);
      if (sent > peer.sent) { peer.sent = sent; peer.heard = now; }
      if (now - peer.heard > this.deadMs) {
        this.peers.delete(peer);
        this.onDead(ws);
        ws.terminate();
        continue;
      }
      try { ws.ping(); } catch { /* closing meanwhile */ }
    }
  }

  stop() { clearInterval(this.timer); }
}

module.exports = { Heartbeat, PING_MS, DEAD_MS };
