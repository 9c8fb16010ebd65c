'use strict';
// Liveness of WebSocket peers: every PING_MS a ping; a peer that has not been
// heard from (a pong or any message) for DEAD_MS, and that is not taking the
// bytes sent to it either, is cut off, which frees its slot. Phones count as
// alive only by what they answer, for PHONE_DEAD_MS: a phone whose browser
// froze still has a kernel that takes bytes for a while, and its time-bounded
// flow keeps its pongs from waiting behind much.
const PING_MS = 5000;
const DEAD_MS = 20000;
const PHONE_DEAD_MS = 15000;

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

  // answersOnly: bytes the peer's kernel takes do not count as an answer.
  watch(ws, { deadMs = this.deadMs, answersOnly = false } = {}) {
    const peer = { ws, heard: this.now(), sent: sentBytes(ws), deadMs, answersOnly };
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
      if (sent > peer.sent) { peer.sent = sent; if (!peer.answersOnly) peer.heard = now; }
      if (now - peer.heard > peer.deadMs) {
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

module.exports = { Heartbeat, PING_MS, DEAD_MS, PHONE_DEAD_MS };
