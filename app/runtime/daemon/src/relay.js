'use strict';
// One phone on the phone socket: its picker jobs, its one streaming session,
// flow control towards it and the control setting applied to its commands.
const { runOnce, Session } = require('./helper');

// Above HIGH buffered bytes the socket counts as congested, below LOW as drained.
const FLOW = { HIGH: 1024 * 1024, LOW: 256 * 1024, POLL_MS: 40 };
// Phone messages: at most RATE a second on average, bursts of BURST.
const RATE = 150;
const BURST = 300;

// Commands that only steer the picture; everything else operates the desktop.
const VIEWING = new Set(['view', 'quality', 'codec', 'keyframe', 'bitrate', 'flow', 'regions']);
const OPERATING = new Set(['tap', 'down', 'move', 'up', 'button', 'drag', 'scroll', 'key', 'keyx', 'text',
  'fit', 'unfit', 'fitRegion', 'scale']);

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

function endMessage({ status, signal, reason, error }, why) {
  if (why === 'stop-all') return '电脑上结束了所有远程查看';
  if (why === 'replaced' || why === 'stopped') return '已停止';
  if (error) return error === 'ENOENT' ? '找不到 lumaric-helper' : `无法启动 lumaric-helper（${error}）`;
  if (status === 2) return `画面被系统停止：${reason || '原因不明'}`;
  if (status === 3) return `无法开始采集：${reason || '原因不明'}`;
  if (status === 0 || signal === 'SIGTERM') return '已停止';
  return `lumaric-helper 意外结束（${signal || `状态 ${status}`}）`;
}

class Bucket {
  constructor(rate, burst) { this.rate = rate; this.burst = burst; this.level = burst; this.at = Date.now(); }
  take() {
    const now = Date.now();
    this.level = Math.min(this.burst, this.level + ((now - this.at) / 1000) * this.rate);
    this.at = now;
    if (this.level < 1) return false;
    this.level -= 1;
    return true;
  }
}

class PhoneLink {
  // hub: { state, live: Set<PhoneLink>, log, helperPath, icons }
  constructor(ws, req, hub) {
    this.ws = ws;
    this.hub = hub;
    this.loopback = isLoopback(req.socket.remoteAddress);
    this.label = deviceLabel(req.headers['user-agent']);
    this.session = null;
    this.target = null;
    this.jobs = 0;
    this.bucket = new Bucket(RATE, BURST);
    this.dropped = 0;
    this.resetFlow();
    ws.on('message', (data, binary) => this.message(data, binary));
    ws.on('close', () => this.gone());
    ws.on('error', () => this.gone());
    this.sendJson({ t: 'hello', control: hub.state.settings.control, operate: this.operate() });
  }

  operate() { return mayOperate(this.hub.state.settings.control, this.loopback); }

  resetFlow() {
    this.congested = false;
    this.heldJpeg = null;
    this.needKey = false;
    clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  sendJson(obj) {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(JSON.stringify(obj));
  }

  message(data, binary) {
    if (!this.bucket.take()) {
      // Sustained flooding closes the link; a short burst only loses messages.
      if (++this.dropped > BURST) this.ws.close(1008, 'rate');
      return;
    }
    this.dropped = 0;
    if (binary) return;
    let m;
    try { m = JSON.parse(String(data)); } catch { return; }
    if (!m || typeof m !== 'object' || Array.isArray(m)) return;
    if (typeof m.type === 'string') return this.command(m);
    switch (m.t) {
      case 'list': return this.list();
      case 'watch': return this.watch(m);
      case 'stop': return this.stop('stopped');
      case 'regions': return this.regions();
      default:
    }
  }

  command(m) {
    if (!this.session) return;
    if (VIEWING.has(m.type)) {
      if (m.type === 'flow') this.phonePaused = m.pause === true;
      this.session.send(m);
    } else if (OPERATING.has(m.type)) {
      if (this.operate()) this.session.send(m);
      else this.sendJson({ t: 'refused', type: m.type, control: this.hub.state.settings.control });
    }
  }

  // Windows and displays for the picker, side by side.
  async list() {
    if (this.jobs >= 2) return;
    this.jobs++;
    try {
      const [w, d] = await Promise.all([runOnce(['windows'], { path: this.hub.helperPath }),
        runOnce(['displays'], { path: this.hub.helperPath })]);
      const windows = Array.isArray(w.answer) ? w.answer.map((x) => ({
        id: x.id, name: String(x.name ?? ''), owner: String(x.owner ?? ''), bundle: String(x.bundle ?? ''), w: x.w, h: x.h,
      })) : [];
      const displays = Array.isArray(d.answer) ? d.answer : [];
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
      hub.regionsAvailable = runOnce(['regions'], { path: hub.helperPath }).then((r) => r.answer !== undefined);
    }
    if (!(await hub.regionsAvailable)) this.sendJson({ t: 'regions', available: false });
  }

  watch(m) {
    const kind = m.kind === 'display' ? 'display' : 'window';
    const id = Number.isInteger(m.id) && m.id >= 0 && m.id <= 0xffffffff ? m.id : undefined;
    if (kind === 'window' && id === undefined) return this.sendJson({ t: 'ended', message: '没有这个窗口' });
    const fps = Number.isInteger(m.fps) && m.fps >= 1 && m.fps <= 60 ? m.fps : 30;
    this.stop('replaced');
    const args = kind === 'window' ? ['stream', String(id), String(fps)] : ['display', id === undefined ? '-' : String(id), String(fps)];
    const title = typeof m.title === 'string' ? m.title.slice(0, 120) : (kind === 'window' ? `窗口 ${id}` : '显示器');
    let s;
    try {
      s = new Session(args, { path: this.hub.helperPath });
    } catch (e) {
      return this.sendJson({ t: 'ended', message: endMessage({ error: e.code || e.message }) });
    }
    this.session = s;
    this.stopping = false;
    this.target = { kind, id, title };
    this.resetFlow();
    this.phonePaused = false;
    s.on('record', (r) => { if (this.session === s) this.record(r); });
    s.on('event', (ev) => { if (this.session === s) this.sendJson({ t: 'event', tag: ev.tag, data: ev.data }); });
    s.on('end', (info) => {
      this.hub.log(`viewing ended: ${kind} ${id ?? ''} (${info.signal || `status ${info.status}`})`);
      if (this.session === s) {
        this.session = null;
        this.target = null;
        this.resetFlow();
        this.sendJson({ t: 'ended', status: info.status, reason: info.reason, message: endMessage(info, s.why) });
      }
      this.hub.changed();
    });
    this.hub.log(`viewing started: ${kind} ${id ?? ''} at ${fps} fps`);
    this.sendJson({ t: 'started', kind, id, title });
    this.hub.changed();
  }

  stop(why) {
    const s = this.session;
    if (!s) return;
    s.why = why;
    // A window session ends on SIGTERM after putting a fitted window back;
    // a display session on the end of its input.
    if (why === 'stop-all' && this.target.kind === 'window') s.terminate();
    else s.close();
    if (why === 'stop-all') {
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
    if (!this.congested && ws.bufferedAmount > FLOW.HIGH) this.congest();
    if (this.congested) {
      if (kind === 0) this.heldJpeg = r;
      else this.needKey = true;
      return;
    }
    if (this.needKey && kind !== 2) return;
    if (kind === 2) this.needKey = false;
    ws.send(r, { binary: true });
  }

  congest() {
    this.congested = true;
    // The helper stops encoding meanwhile and keeps its newest picture.
    if (this.session && !this.phonePaused) this.session.send({ type: 'flow', pause: true });
    this.pollTimer = setInterval(() => this.drainCheck(), FLOW.POLL_MS);
  }

  drainCheck() {
    const ws = this.ws;
    if (ws.readyState !== ws.OPEN) { this.resetFlow(); return; }
    if (ws.bufferedAmount > FLOW.LOW) return;
    clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.congested = false;
    const held = this.heldJpeg;
    this.heldJpeg = null;
    if (held) ws.send(held, { binary: true });
    if (this.session) {
      if (this.needKey) this.session.send({ type: 'keyframe' });
      if (!this.phonePaused) this.session.send({ type: 'flow', pause: false });
    }
  }

  viewer() {
    return this.target && !this.stopping ? { label: this.label, title: this.target.title } : null;
  }

  settingsChanged() {
    this.sendJson({ t: 'settings', control: this.hub.state.settings.control, operate: this.operate() });
  }

  gone() {
    if (this.closed) return;
    this.closed = true;
    this.stop('gone');
    this.hub.live.delete(this);
    this.hub.changed();
  }
}

module.exports = { PhoneLink, FLOW, mayOperate, endMessage, VIEWING, OPERATING };
