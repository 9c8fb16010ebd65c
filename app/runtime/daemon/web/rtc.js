// The picture over WebRTC: a peer connection offered over the phone socket
// (which carries its signalling), H.264 in a <video> element that the screen
// draws from, and the data channel "input" for the page's messages. Works on
// a plain-http origin, where WebCodecs is absent.

export const canPeer = () => typeof window.RTCPeerConnection === 'function';

const CONNECT_MS = 4000;   // past this the page takes another way
const META_KEPT = 120;     // rectangles of pictures not yet shown

export class RtcPicture {
  // send(obj) puts a message on the phone socket; onFrame(video, meta) is
  // called for each picture shown, with the rectangle and size of its record.
  constructor({ video, send, iceServers = [], onFrame = () => {}, onLost = () => {} }) {
    this.video = video;
    this.send = send;
    this.onFrame = onFrame;
    this.onLost = onLost;
    this.metas = [];         // { ts, w, h, rect } in arrival order
    this.profile = '';
    this.pc = new RTCPeerConnection({ iceServers });
    this.channel = this.pc.createDataChannel('input', { ordered: true });
    this.channel.onmessage = (e) => this.message(e.data);
    this.pc.addTransceiver('video', { direction: 'recvonly' });
    this.pc.ontrack = (e) => {
      video.srcObject = new MediaStream([e.track]);
      video.play().catch(() => {});
    };
    this.pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate) send({ t: 'rtc', candidate: e.candidate.candidate, mid: e.candidate.sdpMid });
    };
    this.pc.onconnectionstatechange = () => {
      if (['failed', 'closed'].includes(this.pc.connectionState)) this.onLost();
    };
    this.watchFrames();
  }

  // Resolves once pictures can come and commands can go, rejects after
  // CONNECT_MS or when the service cannot answer.
  async start() {
    await this.pc.setLocalDescription(await this.pc.createOffer());
    this.send({ t: 'rtc', sdp: this.pc.localDescription.sdp });
    await new Promise((resolve, reject) => {
      this.failStart = reject;
      const timer = setTimeout(() => reject(new Error('timeout')), CONNECT_MS);
      const check = () => {
        if (this.pc.connectionState === 'connected' && this.channel.readyState === 'open') {
          clearTimeout(timer);
          resolve();
        }
      };
      this.pc.addEventListener('connectionstatechange', check);
      this.channel.addEventListener('open', check);
    });
  }

  // A signalling message from the service.
  async signal(m) {
    if (m.error) { if (this.failStart) this.failStart(new Error(m.error)); return; }
    if (typeof m.sdp === 'string') {
      this.profile = m.profileLevelId || '';
      await this.pc.setRemoteDescription({ type: 'answer', sdp: m.sdp });
    } else if (typeof m.candidate === 'string') {
      await this.pc.addIceCandidate({ candidate: m.candidate, sdpMid: m.mid }).catch(() => {});
    }
  }

  open() { return this.channel.readyState === 'open' && this.pc.connectionState === 'connected'; }

  // A message for the service on the data channel; false when it is not open.
  post(obj) {
    if (this.channel.readyState !== 'open') return false;
    this.channel.send(JSON.stringify(obj));
    return true;
  }

  message(data) {
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (m.t !== 'frame' || !m.rect) return;
    this.metas.push(m);
    if (this.metas.length > META_KEPT) this.metas.shift();
  }

  // The record of the picture with RTP timestamp ts: the one sent with it,
  // else the newest sent before it.
  metaFor(ts) {
    let best = null;
    while (this.metas.length) {
      const m = this.metas[0];
      if (ts !== undefined && ((ts - m.ts) | 0) < 0) break;  // a later picture's
      best = this.metas.shift();
      if (best.ts === ts) break;
    }
    if (best) this.lastMeta = best;
    return this.lastMeta || null;
  }

  watchFrames() {
    const v = this.video;
    const shown = (now, meta) => {
      if (this.closed) return;
      const m = this.metaFor(meta ? meta.rtpTimestamp : undefined);
      if (m && v.videoWidth) this.onFrame(v, m);
      schedule();
    };
    const schedule = () => {
      if (v.requestVideoFrameCallback) v.requestVideoFrameCallback(shown);
      else setTimeout(() => shown(0, null), 33);
    };
    schedule();
  }

  // iOS Safari starts a video only from a touch.
  touched() { if (this.video.paused) this.video.play().catch(() => {}); }

  async stats() {
    const out = { bytes: 0, frames: 0, codec: '', pair: '' };
    const report = await this.pc.getStats();
    const codecs = new Map();
    report.forEach((s) => { if (s.type === 'codec') codecs.set(s.id, s); });
    report.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') {
        out.bytes = s.bytesReceived;
        out.frames = s.framesDecoded;
        const c = codecs.get(s.codecId);
        out.codec = c ? `${c.mimeType} ${c.sdpFmtpLine || ''}` : '';
      }
      if (s.type === 'candidate-pair' && s.nominated && s.state === 'succeeded') {
        const l = report.get(s.localCandidateId), r = report.get(s.remoteCandidateId);
        out.pair = `${l ? l.candidateType : '?'}/${r ? r.candidateType : '?'}`;
      }
    });
    return out;
  }

  close() {
    this.closed = true;
    try { this.pc.close(); } catch { /* closed already */ }
    this.video.srcObject = null;
  }
}
