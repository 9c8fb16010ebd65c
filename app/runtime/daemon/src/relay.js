'use strict';
// One phone on the phone socket: its picker jobs, its one streaming session,
// flow control towards it and the control setting applied to its commands.
const { runOnce, Session, Pool, BUSY } = require('./helper');
const { Bucket, depthWithin, lineOf, describeError } = require('./limits');
const { RtcLink } = require('./webrtc');
const { AckFlow, Adapt, STEP_MS } = require('./flow');

// Above HIGH buffered bytes the socket counts as congested, below LOW as drained.
const FLOW = { HIGH: 1024 * 1024, LOW: 256 * 1024, POLL_MS: 40 };
// Past this many buffered bytes a phone is not reading at all, and is cut off.
const STALLED = 24 * 1024 * 1024;
// While congested, besides the newest picture: the newest line of each event
// tag waits, at most this many tags and bytes (the oldest go first).
const HELD_EVENTS = { COUNT: 32, BYTES: 512 * 1024 };
// Phone messages: at most RATE a second on average, bursts of BURST. Lost
// messages draw on a second bucket of the same size: a phone that keeps
// sending at more than twice the rate empties it and is closed.
const RATE = 150;
const BURST = 300;
const MAX_COMMAND = 64 * 1024;   // bytes of one command line for the helper
// Acknowledgements of records ({"t":"ack","b":BYTES}, one per record): read
// before the message bucket, on a bucket of their own; H.264 records that
// wait for the link: at most this many, else they go and a key frame follows.
const ACK = { PREFIX: Buffer.from('{"t":"ack"'), MAX: 64, RATE: 250, BURST: 500 };
const WAITING = { COUNT: 8, BYTES: 4 * 1024 * 1024 };
const MAX_OFFERS = 3;            // peer connections one phone socket may set up, one at a time
const MAX_HELPERS = 6;           // helper processes of one phone: its session, sessions still ending, picker jobs
const CLOSE_GRACE_MS = 2000;     // a peer that does not answer our close is cut off after this

// What the phone is told besides the fixed texts of endMessage.
const TEXT = {
  invalid: '命令无效，已忽略',
  internal: '服务出错，已记在日志里',
  dropped: '电脑忙不过来，这次输入没有送到',
  busy: '同时运行的 lumaric-helper 太多，请稍后再试',
  off: '电脑上已关闭远程查看',
};

// Commands that only steer the picture; everything else operates the desktop.
const VIEWING = new Set(['view', 'quality', 'codec', 'keyframe', 'bitrate', 'flow', 'regions']);
const OPERATING = new Set(['tap', 'down', 'move', 'up', 'button', 'drag', 'scroll', 'key', 'keyx', 'text',
  'fit', 'unfit', 'fitRegion', 'scale', 'clipboard']);

// Who may operate under each "control" mode: every paired browser, only
// browsers on another device (not this computer's loopback), or nobody.
function mayOperate(mode, fromLoopback) {
  if (mode === 'all') return true;
  if (mode === 'phones') return !fromLoopback;
  return false;
}

function isLoopback(address) {
  return typeof address === 'string' && (address.startsWith('127.') || address === '::1' || address.startsWith('::ffff:127.'));
}

// A short name for the device, for the tray's viewer list.
function deviceLabel(ua) {
  const s = String(ua || '');
  if (/iPhone/.test(s)) return 'iPhone';
  if (/iPad/.test(s)) return 'iPad';
  if (/Android/.test(s)) return 'Android';
  return '浏览器';
}

function endMessage({ status, signal, reason, error, fault }, why) {
  if (why === 'stop-all') return '电脑上结束了所有远程查看';
  if (why === 'off') return TEXT.off;
  if (fault) return `lumaric-helper 送来的画面数据无效（${fault}）`;
  if (why === 'replaced' || why === 'stopped') return '已停止';
  if (error === BUSY) return TEXT.busy;
  if (error) return error === 'ENOENT' ? '找不到 lumaric-helper' : `无法启动 lumaric-helper（${error}）`;
  if (status === 2) return `画面被系统停止：${reason || '原因不明'}`;
  if (status === 3) return `无法开始采集：${reason || '原因不明'}`;
  if (status === 0 || signal === 'SIGTERM') return '已停止';
  return `lumaric-helper 意外结束（${signal || `状态 ${status}`}）`;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// One phone message, read: { kind: 'ignore' } (binary, not JSON, not an
// object), { kind: 'invalid' } (nested too deep, or too long once written
// again), { kind: 'command', type, line } (a command for the helper, as the
// one line it would get) or { kind: 'control', m } (for the relay itself).
function readMessage(data, binary) {
  if (binary) return { kind: 'ignore' };
  let m;
  try { m = JSON.parse(String(data)); } catch { return { kind: 'ignore' }; }
  if (!isObject(m)) return { kind: 'ignore' };
  if (!depthWithin(m)) return { kind: 'invalid' };
  if (typeof m.type !== 'string') return { kind: 'control', m };
  const line = lineOf(m, MAX_COMMAND);
  return line === undefined ? { kind: 'invalid' } : { kind: 'command', type: m.type, line, m };
}

class PhoneLink {
  // hub: { state, live: Set<PhoneLink>, log, helperPath }
  constructor(ws, req, hub) {
    this.ws = ws;
    this.hub = hub;
    this.loopback = isLoopback(req.socket.remoteAddress);
    this.label = deviceLabel(req.headers['user-agent']);
    this.session = null;
    this.target = null;
    this.jobs = 0;
    this.pool = new Pool(MAX_HELPERS);
    this.bucket = new Bucket(RATE, BURST);
    this.overflow = new Bucket(RATE, BURST);
    this.heard = Date.now();
    this.held = new Map();   // key -> message waiting while congested, in arrival order
    this.rtc = null;         // RtcLink once the page offered a peer connection
    this.flow = new AckFlow();  // records sent and acknowledged...
    this.acking = false;        // ...which bounds them once the page acknowledges at all
    this.acks = new Bucket(ACK.RATE, ACK.BURST);
    this.adapt = new Adapt();
    this.resetFlow();
    ws.on('message', (data, binary) => this.guard('phone message', () => this.message(data, binary)));
    ws.on('close', () => this.gone());
    ws.on('error', () => this.gone());
    this.sendJson({ t: 'hello', control: hub.state.settings.control, operate: this.operate(),
      rtc: RtcLink.available(), iceServers: hub.iceServers || [] });
  }

  operate() { return mayOperate(this.hub.state.settings.control, this.loopback); }

  // Runs fn; an exception is logged (what and where, never the message's
  // content) and the phone is told, and the link goes on.
  guard(what, fn) {
    try {
      const r = fn();
      if (r && typeof r.catch === 'function') r.catch((e) => this.failed(what, e));
    } catch (e) {
      this.failed(what, e);
    }
  }

  failed(what, e) {
    this.hub.log(`${what} failed: ${describeError(e)}`);
    this.sendJson({ t: 'error', message: TEXT.internal });
  }

  resetFlow() {
    this.congested = false;
    this.held.clear();
    this.heldBytes = 0;
    this.needKey = false;
    clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.waiting = false;    // records wait for acknowledgements
    this.waitH264 = [];
    this.waitBytes = 0;
    this.flowPaused = false; // the helper is paused by us, for the link
    clearInterval(this.adaptTimer);
    this.adaptTimer = null;
  }

  // Everything towards the phone goes through here: a phone whose socket
  // holds STALLED bytes it has not taken is not reading, and is cut off.
  sendRaw(msg) {
    const ws = this.ws;
    if (ws.readyState !== ws.OPEN) return;
    if (ws.bufferedAmount > STALLED) {
      this.hub.log(`phone not reading (${ws.bufferedAmount} bytes waiting): cut off`);
      ws.terminate();
      return;
    }
    ws.send(msg, { binary: typeof msg !== 'string' });
  }

  sendJson(obj) { this.sendRaw(JSON.stringify(obj)); }

  close(code, reason) {
    this.ws.close(code, reason);
    setTimeout(() => this.ws.terminate(), CLOSE_GRACE_MS).unref();
  }

  message(data, binary) {
    if (!binary && data.length <= ACK.MAX && Buffer.isBuffer(data) && data.subarray(0, ACK.PREFIX.length).equals(ACK.PREFIX)) {
      if (this.acks.take()) this.ack(data);
      return undefined;
    }
    if (!this.bucket.take()) {
      // Messages over the rate are lost; sustained flooding closes the link.
      if (!this.overflow.take()) this.close(1008, 'rate');
      return;
    }
    this.heard = Date.now();
    const r = readMessage(data, binary);
    if (r.kind === 'invalid') return this.sendJson({ t: 'error', message: TEXT.invalid });
    if (r.kind === 'command') return this.command(r.type, r.line, r.m);
    if (r.kind !== 'control') return undefined;
    switch (r.m.t) {
      case 'list': return this.list();
      case 'watch': return this.watch(r.m);
      case 'stop': return this.stop('stopped');
      case 'regions': return this.regions();
      case 'rtc': return this.signal(r.m);
      default: return undefined;
    }
  }

  // Signalling of the peer connection, on the phone socket only: the page's
  // offer (one per socket) and its ICE candidates.
  signal(m) {
    if (typeof m.sdp === 'string') {
      if (this.rtc || this.closed || this.offers >= MAX_OFFERS) return;
      this.offers = (this.offers || 0) + 1;
      const rtc = new RtcLink({
        iceServers: this.hub.iceServers,
        bindAddress: this.hub.bindAddress,
        signal: (msg) => this.sendJson(msg),
        onCommand: (text) => this.guard('phone message', () => this.message(text, false)),
        onKeyframe: () => { if (this.session) this.session.send({ type: 'keyframe' }); },
        onBitrate: (bps) => { if (this.session) this.session.send({ type: 'bitrate', bps }); },
        onState: (state) => this.guard('peer state', () => this.rtcState(rtc, state)),
      });
      this.rtc = rtc;
      if (!rtc.offer(m.sdp)) {
        this.rtc = null;
        this.sendJson({ t: 'rtc', error: RtcLink.available() ? 'no H.264 format this service can send' : 'no WebRTC in this service' });
      }
    } else if (this.rtc && typeof m.candidate === 'string') {
      this.rtc.candidate(m.candidate, m.mid);
    }
  }

  rtcState(rtc, state) {
    if (rtc !== this.rtc) return;
    if (state === 'connected') {
      const st = rtc.stats();
      this.hub.log(`phone peer connection: ${rtc.format.profile} ${rtc.format.profileLevelId}, candidates ${st.local}/${st.remote}`);
      if (this.session) this.session.send({ type: 'profile', v: rtc.format.profile });
    }
    if (state === 'failed' || state === 'closed' || state === 'disconnected') {
      if (state !== 'disconnected') this.rtc = null;
      // Records go by the socket again, from a key frame.
      if (this.session) this.session.send({ type: 'keyframe' });
    }
  }

  command(type, line, m) {
    if (!this.session) return;
    if (VIEWING.has(type)) {
      if (type === 'flow') this.phonePaused = m.pause === true;
      // What the page asks for is the ceiling of what the link is given.
      if (type === 'quality' && Number.isFinite(m.q)) line = JSON.stringify({ type, q: this.adapt.askQuality(m.q) }) + '\n';
      if (type === 'bitrate' && Number.isFinite(m.bps)) line = JSON.stringify({ type, bps: this.adapt.askBitrate(m.bps) }) + '\n';
      if (type === 'bitrate' && this.rtc && Number.isFinite(m.bps)) this.rtc.want(m.bps);
      this.toHelper(type, line);
    } else if (OPERATING.has(type)) {
      if (this.operate()) this.toHelper(type, line);
      else this.sendJson({ t: 'refused', type, control: this.hub.state.settings.control });
    }
  }

  // A helper that reads slowly gets moves and views coalesced and drags
  // dropped; anything else that does not fit its queue is refused, and the
  // phone is told.
  toHelper(type, line) {
    if (this.session.sendLine(type, line) === 'refused') this.sendJson({ t: 'dropped', type, message: TEXT.dropped });
  }

  // Windows and displays for the picker, side by side.
  async list() {
    if (this.jobs >= 2) return;
    this.jobs++;
    try {
      const opts = { path: this.hub.helperPath, pool: this.pool };
      const [w, d] = await Promise.all([runOnce(['windows'], opts), runOnce(['displays'], opts)]);
      const windows = Array.isArray(w.answer) ? w.answer.filter(isObject).map((x) => ({
        id: x.id, name: String(x.name ?? ''), owner: String(x.owner ?? ''), bundle: String(x.bundle ?? ''), w: x.w, h: x.h,
      })) : [];
      const displays = Array.isArray(d.answer) ? d.answer.filter(isObject) : [];
      const error = w.error || d.error;
      this.sendJson({ t: 'list', windows, displays, ...(error && !windows.length && !displays.length ? { error } : {}) });
    } finally {
      this.jobs--;
    }
  }

  // The helper's own answer to "regions" comes as an "@regions" event. Whether
  // this helper has region analysis at all is asked once (a one-shot
  // `regions` that is not available in this build answers nothing), so the
  // page can say so instead of waiting.
  async regions() {
    if (!this.session) return;
    this.session.send({ type: 'regions' });
    const hub = this.hub;
    if (hub.regionsAvailable === undefined) {
      hub.regionsAvailable = runOnce(['regions'], { path: hub.helperPath }).then((r) => {
        // No place for the question now: ask again next time.
        if (r.error === BUSY) { hub.regionsAvailable = undefined; return true; }
        return r.answer !== undefined;
      });
    }
    if (!(await hub.regionsAvailable)) this.sendJson({ t: 'regions', available: false });
  }

  watch(m) {
    const kind = m.kind === 'display' ? 'display' : 'window';
    const id = Number.isInteger(m.id) && m.id >= 0 && m.id <= 0xffffffff ? m.id : undefined;
    if (kind === 'window' && id === undefined) return this.sendJson({ t: 'ended', message: '没有这个窗口' });
    // "off": nobody views either.
    if (this.hub.state.settings.control === 'off') {
      this.stop('off');
      return this.sendJson({ t: 'ended', message: TEXT.off });
    }
    const fps = Number.isInteger(m.fps) && m.fps >= 1 && m.fps <= 60 ? m.fps : 30;
    this.stop('replaced');
    const args = kind === 'window' ? ['stream', String(id), String(fps)] : ['display', id === undefined ? '-' : String(id), String(fps)];
    const title = typeof m.title === 'string' ? m.title.slice(0, 120) : (kind === 'window' ? `窗口 ${id}` : '显示器');
    let s;
    try {
      s = new Session(args, { path: this.hub.helperPath, pool: this.pool });
    } catch (e) {
      if (e.code === BUSY) this.hub.log(`viewing refused: ${BUSY}`);
      return this.sendJson({ t: 'ended', message: endMessage({ error: e.code || e.message }) });
    }
    this.session = s;
    this.stopping = false;
    this.target = { kind, id, title };
    this.adapt = new Adapt();
    if (this.rtc && this.rtc.connected) s.send({ type: 'profile', v: this.rtc.format.profile });
    this.resetFlow();
    this.phonePaused = false;
    s.on('record', (r) => this.guard('record', () => { if (this.session === s) this.record(r); }));
    s.on('event', (ev) => this.guard('event', () => { if (this.session === s) this.event(ev); }));
    s.on('end', (info) => this.guard('session end', () => {
      const how = info.signal || `status ${info.status}`;
      this.hub.log(`viewing ended: ${kind} ${id ?? ''} (${info.fault ? `${how}; ${info.fault}` : how})`);
      if (this.session === s) {
        this.session = null;
        this.target = null;
        this.resetFlow();
        this.sendJson({ t: 'ended', status: info.status, reason: info.fault || info.reason, message: endMessage(info, s.why) });
      }
      this.hub.changed();
    }));
    this.hub.log(`viewing started: ${kind} ${id ?? ''} at ${fps} fps`);
    this.sendJson({ t: 'started', kind, id, title });
    this.hub.changed();
    return undefined;
  }

  stop(why) {
    const s = this.session;
    if (!s) return;
    s.why = why;
    // Ended from the computer (stop-all, control "off"): a window session ends
    // on SIGTERM after putting a fitted window back, a display session on the
    // end of its input; the phone is told once the helper has gone.
    const fromComputer = why === 'stop-all' || why === 'off';
    if (fromComputer && this.target.kind === 'window') s.terminate();
    else s.close();
    if (fromComputer) {
      this.stopping = true;
    } else {
      this.session = null;
      this.target = null;
      this.resetFlow();
    }
  }

  // A frame record towards the phone, unless the socket is congested: then
  // JPEG pictures wait in one slot (the newest wins) and H.264 pictures are
  // dropped, to resume at a key frame the helper is asked for once drained.
  record(r) {
    const ws = this.ws;
    if (ws.readyState !== ws.OPEN) return;
    const kind = r[4];
    // H.264 goes on the peer connection while its track is open.
    if (kind !== 0 && this.rtc && this.rtc.sendRecord(r)) return;
    if (!this.congested && ws.bufferedAmount > FLOW.HIGH) this.congest();
    if (this.congested) {
      if (kind === 0) this.hold('jpeg', r);
      else this.needKey = true;
      return;
    }
    if (this.needKey && kind !== 2) return;
    if (kind === 2) this.needKey = false;
    if (this.acking && (this.waiting || !this.flow.mayOpen(r.length))) { this.wait(r); return; }
    this.sendRecord(r);
  }

  sendRecord(r) {
    this.flow.sent(r.length);
    this.adapt.sized(r.length);
    this.sendRaw(r);
  }

  // A record the link has no time for yet: the newest JPEG waits in its
  // slot, H.264 records in order; the helper pauses meanwhile.
  wait(r) {
    this.waiting = true;
    this.adapt.waited();
    if (r[4] === 0) {
      this.hold('jpeg', r);
    } else if (this.waitH264.length >= WAITING.COUNT || this.waitBytes + r.length > WAITING.BYTES) {
      // Too far behind: those go, and the picture starts again at a key frame.
      this.waitH264 = [];
      this.waitBytes = 0;
      this.needKey = true;
      if (r[4] === 2) { this.needKey = false; this.waitH264.push(r); this.waitBytes = r.length; }
    } else {
      this.waitH264.push(r);
      this.waitBytes += r.length;
    }
    // H.264 pictures would pile up: the helper pauses. A JPEG only replaces
    // the one waiting, so the helper goes on and the newest is ready when
    // the link is (pausing and resuming would cost an encode and a command
    // round each time).
    if (r[4] !== 0 && this.session && !this.flowPaused && !this.phonePaused) {
      this.flowPaused = true;
      this.session.send({ type: 'flow', pause: true });
    }
  }

  // The page's acknowledgement: what waited goes while it fits the link.
  ack(data) {
    let m;
    try { m = JSON.parse(String(data)); } catch { return; }
    if (!isObject(m) || m.t !== 'ack' || !Number.isFinite(m.b)) return;
    if (!this.flow.acked(m.b)) return;
    this.acking = true;
    if (this.session && !this.adaptTimer) this.adaptTimer = setInterval(() => this.guard('adapt', () => this.adaptStep()), STEP_MS);
    this.flushWaiting();
  }

  flushWaiting() {
    if (!this.waiting || this.congested) return;
    while (this.waitH264.length && this.flow.mayOpen(this.waitH264[0].length)) {
      const r = this.waitH264.shift();
      this.waitBytes -= r.length;
      this.sendRecord(r);
    }
    if (this.waitH264.length) return;
    const jpeg = this.held.get('jpeg');
    if (jpeg) {
      if (!this.flow.mayOpen(jpeg.length)) return;
      this.held.delete('jpeg');
      this.sendRecord(jpeg);
    }
    this.waiting = false;
    for (const msg of this.held.values()) this.sendRaw(msg);
    this.held.clear();
    this.heldBytes = 0;
    if (this.flowPaused) {
      this.flowPaused = false;
      if (this.session && !this.phonePaused) {
        if (this.needKey) this.session.send({ type: 'keyframe' });
        this.session.send({ type: 'flow', pause: false });
      }
    }
  }

  // Quality and bit rate follow the link (H.264 on the peer connection has its own feedback).
  adaptStep() {
    if (!this.session || !this.acking) return;
    if (this.rtc && this.rtc.ready()) return;
    for (const cmd of this.adapt.step(this.flow.rate())) this.session.send(cmd);
  }

  // An "@" line towards the phone, under the same flow control as the
  // pictures: while congested only the newest line of each tag waits.
  event(ev) {
    const ws = this.ws;
    if (ws.readyState !== ws.OPEN) return;
    const text = JSON.stringify({ t: 'event', tag: ev.tag, data: ev.data });
    if (!this.congested && ws.bufferedAmount > FLOW.HIGH) this.congest();
    if (this.congested) this.hold(`@${ev.tag}`, text);
    else this.sendRaw(text);
  }

  hold(key, msg) {
    const old = this.held.get(key);
    if (old !== undefined) {
      this.held.delete(key);
      if (typeof old === 'string') this.heldBytes -= old.length;
    }
    this.held.set(key, msg);
    if (typeof msg !== 'string') return;
    this.heldBytes += msg.length;
    for (const [k, v] of this.held) {
      if (this.heldBytes <= HELD_EVENTS.BYTES && this.held.size <= HELD_EVENTS.COUNT + 1) break;
      if (typeof v !== 'string') continue;
      this.held.delete(k);
      this.heldBytes -= v.length;
    }
  }

  congest() {
    this.congested = true;
    // The helper stops encoding meanwhile and keeps its newest picture.
    if (this.session && !this.phonePaused && !this.flowPaused) {
      this.flowPaused = true;
      this.session.send({ type: 'flow', pause: true });
    }
    this.pollTimer = setInterval(() => this.guard('drain check', () => this.drainCheck()), FLOW.POLL_MS);
  }

  drainCheck() {
    const ws = this.ws;
    if (ws.readyState !== ws.OPEN) { this.resetFlow(); return; }
    if (ws.bufferedAmount > FLOW.LOW) return;
    clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.congested = false;
    if (this.waiting) { this.flushWaiting(); return; }  // it resumes the helper once all went
    this.flowPaused = false;
    const held = [...this.held.values()];
    this.held.clear();
    this.heldBytes = 0;
    for (const msg of held) { if (typeof msg === 'string') this.sendRaw(msg); else this.sendRecord(msg); }
    if (this.session) {
      if (this.needKey) this.session.send({ type: 'keyframe' });
      if (!this.phonePaused) this.session.send({ type: 'flow', pause: false });
    }
  }

  viewer() {
    return this.target && !this.stopping ? { label: this.label, title: this.target.title } : null;
  }

  // Free for another phone: no session, and nothing heard for idleMs.
  idle(now, idleMs) { return !this.session && now - this.heard >= idleMs; }

  settingsChanged() {
    this.sendJson({ t: 'settings', control: this.hub.state.settings.control, operate: this.operate() });
    if (this.hub.state.settings.control === 'off' && !this.stopping) this.stop('off');
  }

  gone() {
    if (this.closed) return;
    this.closed = true;
    this.stop('gone');
    if (this.rtc) { this.rtc.close(); this.rtc = null; }
    this.hub.live.delete(this);
    this.hub.changed();
  }
}

module.exports = { PhoneLink, FLOW, mayOperate, endMessage, readMessage, deviceLabel, VIEWING, OPERATING };
