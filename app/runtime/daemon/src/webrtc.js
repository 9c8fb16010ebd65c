'use strict';
// The phone's peer connection: the page offers over its phone socket, the
// service answers with libdatachannel (node-datachannel). H.264 access units
// of the session's records go out as RTP on a video track; the view
// rectangle and size of each record go on the data channel "input", which
// also carries the page's commands.

// A frame record's header (17 bytes): kind, picture size, and the part of the
// source it shows, as fractions.
function parseRecordHeader(r) {
  const u = (at) => r.readUInt16BE(at) / 65535;
  return { kind: r[4], w: r.readUInt16BE(5), h: r.readUInt16BE(7), rect: { x: u(9), y: u(11), w: u(13), h: u(15) } };
}

let ndc;  // loaded on first use: a service without WebRTC still starts
function native() {
  if (ndc === undefined) {
    try { ndc = require('node-datachannel'); } catch { ndc = null; }
  }
  return ndc;
}

const SSRC = 0x5645_4d4f;            // any fixed value: one video stream per connection
const CLOCK = 90000;
const PLAYOUT_DELAY = 'http://www.webrtc.org/experiments/rtp-hdrext/playout-delay';
const KEY_MIN_MS = 300;              // key frames asked for by the phone: at most one this often
const MAX_SDP = 32 * 1024;
const MAX_MESSAGE = 64 * 1024;       // data-channel messages, as phone-socket messages
const MAX_CANDIDATES = 64;           // remote candidates taken per connection
// Lost packets in one second (NACKed) past which a key frame is asked for
// instead of repairing a picture that is long overdue.
const LOSS_STORM = 200;

// Bit rate from the receiver's feedback: a share of its estimate (REMB), down
// on loss, slowly up again while the receiver reports little loss.
const RATE = { MIN: 300000, SHARE: 0.85, DOWN: 0.75, UP: 1.08, LOSS_HIGH: 0.1, LOSS_LOW: 0.02, CHANGE: 0.05 };

// The H.264 format of an offer that we answer: the offer's own payload type
// and fmtp (packetization mode 1), Constrained High where offered, else
// Constrained Baseline (any 42 with constraint_set1), else plain Baseline
// (which a Constrained Baseline stream satisfies). Nothing when the offer has
// no video or no such format.
function pickH264(sdp) {
  const lines = String(sdp).split(/\r?\n/);
  const start = lines.findIndex((l) => l.startsWith('m=video'));
  if (start < 0) return null;
  let end = lines.findIndex((l, i) => i > start && l.startsWith('m='));
  if (end < 0) end = lines.length;
  const section = lines.slice(start, end);
  const mid = section.map((l) => /^a=mid:(\S+)/.exec(l)).find(Boolean);
  const h264 = new Set(section.map((l) => /^a=rtpmap:(\d+) H264\/90000/i.exec(l)).filter(Boolean).map((m) => m[1]));
  const ext = section.map((l) => /^a=extmap:(\d+)(?:\/\w+)? (\S+)/.exec(l)).find((m) => m && m[2] === PLAYOUT_DELAY);
  const formats = [];
  for (const l of section) {
    const m = /^a=fmtp:(\d+) (.*)$/.exec(l);
    if (!m || !h264.has(m[1])) continue;
    const params = Object.fromEntries(m[2].split(';').map((kv) => kv.trim().split('=')).filter((kv) => kv.length === 2));
    const id = String(params['profile-level-id'] || '').toLowerCase();
    if (params['packetization-mode'] !== '1' || !/^[0-9a-f]{6}$/.test(id)) continue;
    const idc = parseInt(id.slice(0, 2), 16), flags = parseInt(id.slice(2, 4), 16);
    let rank = 0, profile;
    if (idc === 0x64 && (flags & 0x0c) === 0x0c) { rank = 3; profile = 'constrained-high'; }
    else if (idc === 0x42 && (flags & 0x40)) { rank = 2; profile = 'constrained-baseline'; }
    else if (idc === 0x42) { rank = 1; profile = 'constrained-baseline'; }
    if (rank) formats.push({ rank, pt: Number(m[1]), fmtp: m[2], profile, profileLevelId: id });
  }
  if (!mid || !formats.length) return null;
  formats.sort((a, b) => b.rank - a.rank);
  const { pt, fmtp, profile, profileLevelId } = formats[0];
  return { mid: mid[1], pt, fmtp, profile, profileLevelId, playoutDelayId: ext ? Number(ext[1]) : 0 };
}

// RTCPeerConnection's iceServers ([{ urls, username, credential }]) in
// libdatachannel's form; URLs it cannot take are left out.
function iceForNative(list) {
  const out = [];
  for (const s of Array.isArray(list) ? list : []) {
    for (const url of [].concat(s.urls || [])) {
      const m = /^(stun|stuns|turn|turns):(\[[0-9a-fA-F:.]+\]|[^:?[\]]+)(?::(\d{1,5}))?(?:\?transport=(udp|tcp))?$/.exec(String(url));
      if (!m) continue;
      const [, scheme, host, port, transport] = m;
      const hostname = host.replace(/^\[|\]$/g, '');
      const tls = scheme.endsWith('s');
      const entry = { hostname, port: Number(port) || (tls ? 5349 : 3478) };
      if (scheme.startsWith('turn')) {
        Object.assign(entry, { username: String(s.username || ''), password: String(s.credential || ''),
          relayType: tls ? 'TurnTls' : transport === 'tcp' ? 'TurnTcp' : 'TurnUdp' });
      }
      out.push(entry);
    }
  }
  return out;
}

// RTCP from the phone, one compound packet: key-frame requests (PLI, FIR),
// lost packets (NACK), the receiver's estimate (REMB) and its loss fraction.
function readRtcp(buf) {
  const r = { key: false, nacked: 0, remb: 0, loss: -1 };
  for (let at = 0; at + 4 <= buf.length;) {
    const fmt = buf[at] & 0x1f, pt = buf[at + 1];
    const len = (buf.readUInt16BE(at + 2) + 1) * 4;
    if (at + len > buf.length) break;
    if (pt === 206 && (fmt === 1 || fmt === 4)) r.key = true;
    if (pt === 206 && fmt === 15 && len >= 20 && buf.toString('latin1', at + 12, at + 16) === 'REMB') {
      const exp = buf[at + 17] >> 2;
      const mantissa = ((buf[at + 17] & 3) << 16) | buf.readUInt16BE(at + 18);
      r.remb = mantissa * 2 ** exp;
    }
    if (pt === 205 && fmt === 1) {
      for (let i = at + 12; i + 4 <= at + len; i += 4) {
        let mask = buf.readUInt16BE(i + 2), n = 1;
        for (; mask; mask >>= 1) n += mask & 1;
        r.nacked += n;
      }
    }
    if ((pt === 201 || pt === 200) && fmt > 0) {
      // The first report block's fraction lost (8 bits of 256).
      const block = at + (pt === 200 ? 28 : 8);
      if (block + 24 <= at + len) r.loss = buf[block + 4] / 256;
    }
    at += len;
  }
  return r;
}

class RtcLink {
  // opts: { iceServers, bindAddress, signal(msg), onCommand(text), onKeyframe(), onBitrate(bps), onState(state) }
  constructor(opts) {
    this.opts = opts;
    this.pc = null;
    this.track = null;
    this.channel = null;
    this.format = null;
    this.candidates = 0;
    this.connected = false;
    this.keyed = false;         // a key frame went out since the track opened
    this.lastKey = 0;
    this.nacked = [];           // [time, lost packets] of the last second
    this.wanted = 0;            // bit rate the page asked for
    this.rate = 0;              // bit rate the helper runs at
    this.t0 = Date.now();
  }

  static available() { return Boolean(native()); }

  // The page's offer: answered at once (candidates trickle after it). False
  // when it cannot be answered (an offer libdatachannel refuses included).
  offer(sdp) {
    const lib = native();
    if (!lib || this.pc || typeof sdp !== 'string' || sdp.length > MAX_SDP) return false;
    const format = pickH264(sdp);
    if (!format) return false;
    this.format = format;
    try {
      this.answer(lib, sdp, format);
    } catch {
      this.close();
      return false;
    }
    return true;
  }

  answer(lib, sdp, format) {
    // Bound to the service's own address when it listens on one: its host
    // candidate is then the address the phone reached the page at (loopback
    // and that address would not be gathered otherwise).
    const config = { iceServers: iceForNative(this.opts.iceServers), disableAutoNegotiation: true, maxMessageSize: MAX_MESSAGE };
    if (this.opts.bindAddress) config.bindAddress = this.opts.bindAddress;
    const pc = new lib.PeerConnection('vemo', config);
    this.pc = pc;
    pc.onLocalCandidate((candidate, mid) => this.opts.signal({ t: 'rtc', candidate, mid }));
    pc.onStateChange((state) => this.stateChanged(state));
    pc.onDataChannel((dc) => {
      if (dc.getLabel() !== 'input' || this.channel) { dc.close(); return; }
      this.channel = dc;
      dc.onMessage((m) => { if (typeof m === 'string' && m.length <= MAX_MESSAGE) this.opts.onCommand(m); });
      dc.onClosed(() => { if (this.channel === dc) this.channel = null; });
    });
    pc.setRemoteDescription(sdp, 'offer');
    const video = new lib.Video(format.mid, 'SendOnly');
    video.addH264Codec(format.pt, format.fmtp);
    video.addSSRC(SSRC, 'vemo', 'vemo', 'screen');
    if (format.playoutDelayId) video.parseSdpLine(`a=extmap:${format.playoutDelayId} ${PLAYOUT_DELAY}`);
    const track = pc.addTrack(video);
    const rtp = new lib.RtpPacketizationConfig(SSRC, 'vemo', format.pt, CLOCK);
    // Playout delay 0: the phone shows each picture as soon as it is decoded.
    if (format.playoutDelayId) Object.assign(rtp, { playoutDelayId: format.playoutDelayId, playoutDelayMin: 0, playoutDelayMax: 0 });
    const packetizer = new lib.H264RtpPacketizer('LongStartSequence', rtp);
    packetizer.addToChain(new lib.RtcpSrReporter(rtp));
    packetizer.addToChain(new lib.RtcpNackResponder());
    track.setMediaHandler(packetizer);
    track.onMessage((m) => this.rtcp(m));
    track.onOpen(() => { this.keyed = false; this.opts.onKeyframe(); });
    track.onClosed(() => { this.keyed = false; });
    this.track = track;
    this.rtp = rtp;
    pc.setLocalDescription('answer');
    const answer = pc.localDescription();
    this.opts.signal({ t: 'rtc', sdp: answer.sdp, type: 'answer', profile: format.profile, profileLevelId: format.profileLevelId });
  }

  candidate(candidate, mid) {
    if (!this.pc || typeof candidate !== 'string' || !candidate || candidate.length > 1024 || this.candidates >= MAX_CANDIDATES) return;
    this.candidates++;
    try { this.pc.addRemoteCandidate(candidate, typeof mid === 'string' ? mid : this.format.mid); } catch { /* not one libdatachannel takes */ }
  }

  stateChanged(state) {
    this.connected = state === 'connected';
    if (state === 'failed' || state === 'closed') this.close();
    this.opts.onState(state);
  }

  // Whether records go this way: the track is open.
  ready() { return Boolean(this.track && this.connected && this.track.isOpen()); }

  // Whether commands come this way: the data channel is open.
  channelOpen() { return Boolean(this.channel && this.channel.isOpen()); }

  // One H.264 record (kind 1 or 2): its picture on the track, its rectangle
  // and size on the data channel, both with the picture's RTP timestamp.
  sendRecord(r) {
    if (!this.ready()) return false;
    const h = parseRecordHeader(r);
    if (h.kind === 2) this.keyed = true;
    if (!this.keyed) return true;  // a decoder starts at a key frame, which is on its way
    const ts = Math.round((Date.now() - this.t0) * (CLOCK / 1000)) >>> 0;
    this.rtp.timestamp = ts;
    if (this.channelOpen()) {
      this.channel.sendMessage(JSON.stringify({ t: 'frame', ts, w: h.w, h: h.h, rect: h.rect }));
    }
    try {
      this.track.sendMessageBinary(r.subarray(17));
    } catch {
      return false;  // closed meanwhile
    }
    return true;
  }

  rtcp(m) {
    if (!Buffer.isBuffer(m) || m.length < 8) return;
    const r = readRtcp(m);
    const now = Date.now();
    if (r.nacked) {
      this.nacked.push([now, r.nacked]);
      while (this.nacked.length && now - this.nacked[0][0] > 1000) this.nacked.shift();
      if (this.nacked.reduce((s, [, n]) => s + n, 0) > LOSS_STORM) { r.key = true; this.nacked = []; }
    }
    if (r.key && now - this.lastKey >= KEY_MIN_MS) {
      this.lastKey = now;
      this.opts.onKeyframe();
    }
    if (this.wanted) this.adapt(r);
  }

  // The page's asked bit rate is the ceiling; the receiver's feedback steers below it.
  want(bps) {
    this.wanted = bps;
    this.rate = bps;
    this.estimate = 0;
  }

  adapt(r) {
    let next = this.rate;
    if (r.remb) this.estimate = r.remb;
    if (r.loss >= RATE.LOSS_HIGH) next = this.rate * RATE.DOWN;
    else if (r.loss >= 0 && r.loss < RATE.LOSS_LOW) next = this.rate * RATE.UP;
    if (this.estimate) next = Math.min(next, this.estimate * RATE.SHARE);
    next = Math.round(Math.max(RATE.MIN, Math.min(this.wanted, next)));
    if (Math.abs(next - this.rate) < this.rate * RATE.CHANGE) return;
    this.rate = next;
    this.opts.onBitrate(next);
  }

  stats() {
    if (!this.pc) return null;
    const pair = this.pc.getSelectedCandidatePair();
    return { bytesSent: this.pc.bytesSent(), rtt: this.pc.rtt(), local: pair && pair.local.type, remote: pair && pair.remote.type };
  }

  close() {
    const pc = this.pc;
    if (!pc) return;
    this.pc = null;
    this.connected = false;
    try { if (this.track) this.track.close(); } catch { /* closed already */ }
    try { pc.close(); } catch { /* closed already */ }
    this.track = null;
    this.channel = null;
  }
}

module.exports = { RtcLink, pickH264, iceForNative, readRtcp };
