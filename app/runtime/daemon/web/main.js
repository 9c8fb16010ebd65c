// The phone page: the picker of windows and displays, then the live picture
// with its tools, over one socket to the service.
import { Screen, canDecodeH264 } from './screen.js';
import { Gestures } from './touch.js';
import { Keys } from './keys.js';
import { RtcPicture, canPeer } from './rtc.js';

const $ = (id) => document.getElementById(id);
const FPS = 30;

const screen = new Screen($('screen'), {
  onFrame: (rect) => {
    const c = $('screen');
    c.dataset.frames = String(screen.frames);
    c.dataset.aspect = String(screen.aspect);
    c.dataset.rect = [rect.x, rect.y, rect.w, rect.h].map((v) => v.toFixed(4)).join(',');
    if (!$('message').dataset.sticky) $('message').hidden = true;
    drawCursor();
    // A window's panes, once there is a picture (the helper may have to find
    // them in it): the jump targets of the pane strip.
    if (state.target && state.target.kind === 'window' && !state.askedPanes) { state.askedPanes = true; send({ t: 'regions' }); }
  },
  onDecodeError: () => {
    // Back to pictures this browser surely decodes.
    state.codec = 'jpeg';
    state.transport = 'jpeg';
    send({ type: 'codec', v: 'jpeg' });
    status('H.264 解码失败，改用 JPEG');
  },
});

const state = {
  ws: null, target: null, paused: false, fitted: false, scale: 0, probe: 0, operate: true, codec: 'jpeg', cursor: null,
  askedPanes: false, jump: null,  // jump: the pane being fitted, until its new place is known
  transport: null, rtc: null, ready: null,  // how pictures come: 'webrtc', 'webcodecs' or 'jpeg', once known
};

// While the data channel is open every message but signalling takes it, so
// they stay in order; the answers come on the socket as before.
function send(obj) {
  if (state.rtc && obj.t !== 'rtc' && state.rtc.post(obj)) return;
  if (state.ws && state.ws.readyState === WebSocket.OPEN) state.ws.send(JSON.stringify(obj));
}

const TRANSPORT = { webrtc: 'WebRTC · H.264', webcodecs: 'H.264', jpeg: 'JPEG' };

// WebRTC where this browser and the service have it, within a few seconds;
// else H.264 through WebCodecs (a secure context only), else JPEG.
function chooseTransport(hello) {
  if (state.rtc) state.rtc.close();
  state.rtc = null;
  state.transport = null;
  const other = () => (canDecodeH264() ? 'webcodecs' : 'jpeg');
  let pick;
  if (canPeer() && hello.rtc) {
    const rtc = new RtcPicture({
      video: $('video'), send: (m) => send(m), iceServers: hello.iceServers,
      onFrame: (video, m) => { if (state.target && !state.paused && state.transport === 'webrtc') screen.show(video, m.rect, m.w, m.h); },
      onLost: () => { if (state.rtc === rtc) { state.rtc = null; useTransport(other(), true); } },
    });
    state.rtc = rtc;
    pick = rtc.start().then(() => 'webrtc', () => {
      if (state.rtc === rtc) { rtc.close(); state.rtc = null; }
      return other();
    });
  } else {
    pick = Promise.resolve(other());
  }
  state.ready = pick.then((t) => useTransport(t, false));
}

function useTransport(t, switching) {
  state.transport = t;
  $('screen').dataset.transport = t;
  if (state.rtc) $('screen').dataset.profile = state.rtc.profile;
  $('conn').textContent = `已连接 · ${TRANSPORT[t]}`;
  if (switching && state.target) { sendCodec(); send({ type: 'keyframe' }); }
}

function status(text) { $('status').textContent = text; }

function message(text, sticky = false) {
  const m = $('message');
  m.textContent = text;
  m.hidden = !text;
  if (sticky) m.dataset.sticky = '1'; else delete m.dataset.sticky;
}

function connect() {
  const ws = new WebSocket(`ws://${location.host}/phone/ws`);
  ws.binaryType = 'arraybuffer';
  state.ws = ws;
  let received = 0;
  ws.onopen = () => {
    $('conn').textContent = '已连接';
    $('conn').classList.add('ok');
  };
  ws.onmessage = (m) => {
    if (typeof m.data !== 'string') {
      // Each record acknowledged (bytes so far on this socket): the service
      // keeps only about 100 ms of the link's time in flight.
      received += m.data.byteLength;
      ws.send(JSON.stringify({ t: 'ack', b: received }));
      if (state.target && !state.paused) screen.push(m.data);
      return;
    }
    if (state.ws !== ws) return;
    let e;
    try { e = JSON.parse(m.data); } catch { return; }
    handle(e);
  };
  ws.onclose = () => {
    $('conn').textContent = '连接断开';
    $('conn').classList.remove('ok');
    // Not paired any more (or the service restarted with a new token): the
    // page itself then says how to pair again.
    fetch('/', { method: 'HEAD', cache: 'no-store' }).then((r) => { if (r.status === 401) location.reload(); }).catch(() => {});
    setTimeout(connect, 2000);
  };
}

function handle(e) {
  switch (e.t) {
    case 'hello':
      chooseTransport(e);
      // A page that comes back (reload of the socket) takes up its session
      // again with the view and pause it had.
      state.ready.then(() => { if (state.target) watch(state.target, true); else send({ t: 'list' }); });
    // falls through
    case 'settings':
      state.operate = e.operate !== false;
      status(e.control === 'off' ? '电脑上已关闭远程查看' : (state.operate ? '' : '电脑设置为不允许控制：只能查看'));
      break;
    case 'list': return showList(e);
    case 'rtc': if (state.rtc) state.rtc.signal(e).catch(() => {}); break;
    case 'started': break;
    case 'ended':
      if (state.target) message(e.message || '已停止', true);
      state.target = null;
      remember();
      $('screen').dataset.ended = e.message || '已停止';
      break;
    case 'refused': status('电脑设置为不允许控制：只能查看'); break;
    case 'dropped':
    case 'error': status(e.message || ''); break;
    case 'regions': if (e.available === false) status('这个版本还不能分析窗口区域'); break;
    case 'event': return event(e.tag, e.data);
    default:
  }
}

function event(tag, data) {
  if (tag === 'cursor') { state.cursor = data; drawCursor(); }
  // Only the latest tap's answer counts; its early "nothing yet" is no answer.
  if (tag === 'focus' && data && data.prelim !== true && data.id === state.probe) {
    if (data.text === true) { keys.show({ secure: data.secure === true }); keys.auto = true; }
    else if (keys.auto) { keys.hide(); keys.auto = false; }
  }
  if (tag === 'front' && data) {
    const f = $('front');
    f.textContent = data.name || data.bundle || '';
    f.hidden = !f.textContent || !state.target || state.target.kind !== 'display';
  }
  if (tag === 'fit' && data) {
    if (data.error) { status(data.error); state.jump = null; }
    else {
      state.fitted = data.restored !== true;
      $('fitBtn').classList.toggle('on', state.fitted);
      // The window took a new shape: where the pane is now.
      if (data.region === true && state.jump) send({ t: 'regions' });
      if (data.restored === true) { markPane(null); screen.setView({ x: 0, y: 0, w: 1, h: 1 }); sendView(); }
    }
  }
  if (tag === 'scale' && data) {
    if (data.error) status(data.error);
    else if (data.pending) status(`分辨率 ${data.level}：等画面开始后切换`);
    else status(`分辨率 ${data.w} × ${data.h}`);
  }
  if (tag === 'regions' && data) showRegions(data);
  if (tag === 'clipboard') keys.showClipboard(data, status);
}

function drawCursor() {
  const c = state.cursor;
  const el = $('cursor');
  if (!c || !state.target || state.target.kind !== 'display' || c.x < 0 || c.y < 0 || c.x > 1 || c.y > 1) { el.hidden = true; return; }
  const p = screen.toCss(c.x, c.y);
  el.hidden = false;
  el.style.left = `${p.x}px`;
  el.style.top = `${p.y}px`;
}

function item(label, sub, icon, onPick) {
  const li = document.createElement('li');
  const b = document.createElement('button');
  const tile = document.createElement('span');
  tile.className = 'tile';
  tile.textContent = (label.trim()[0] || '?').toUpperCase();
  b.append(tile);
  if (icon) {
    const img = new Image();
    img.alt = '';
    // A CORS-mode request carries our Origin, which the service asks of icon requests.
    img.crossOrigin = 'anonymous';
    img.onload = () => tile.replaceWith(img);
    img.src = icon;
  }
  const text = document.createElement('span');
  text.className = 'text';
  const n = document.createElement('span'); n.className = 'name'; n.textContent = label;
  const s = document.createElement('span'); s.className = 'sub'; s.textContent = sub;
  text.append(n, s);
  b.append(text);
  b.addEventListener('click', onPick);
  li.append(b);
  return li;
}

function showList(e) {
  const wl = $('windows'), dl = $('displays');
  wl.textContent = ''; dl.textContent = '';
  for (const w of e.windows) {
    const label = w.name || w.owner || `窗口 ${w.id}`;
    wl.append(item(label, w.owner && w.name ? w.owner : `${w.w} × ${w.h}`, w.bundle ? `/icon?app=${encodeURIComponent(w.bundle)}` : '',
      () => watch({ kind: 'window', id: w.id, title: label })));
  }
  e.displays.forEach((d, i) => {
    const label = `显示器 ${i + 1}${d.main ? '（主）' : ''}`;
    dl.append(item(label, `${d.w} × ${d.h}`, '', () => watch({ kind: 'display', id: d.id, title: label })));
  });
  $('pickerNote').textContent = e.error ? `读不到窗口：${e.error}` : (e.windows.length || e.displays.length ? '' : '没有可以查看的窗口');
}

function watch(target, resume = false) {
  if (!state.transport) { state.ready.then(() => watch(target, resume)); return; }
  state.target = target;
  const view = screen.view;
  if (!resume) state.paused = false;
  state.fitted = false;
  state.scale = 0;
  state.cursor = null;
  screen.reset();
  if (resume) screen.setView(view);
  delete $('screen').dataset.ended;
  $('screen').dataset.frames = '0';
  $('picker').hidden = true;
  $('viewer').hidden = false;
  $('back').hidden = false;
  $('title').textContent = target.title;
  $('pauseBtn').textContent = state.paused ? '继续' : '暂停';
  $('pauseBtn').classList.toggle('on', state.paused);
  state.askedPanes = false;
  state.jump = null;
  showPanes([]);
  $('front').hidden = true;
  for (const b of document.querySelectorAll('#tools [data-for]')) b.hidden = b.dataset.for !== target.kind;
  message('正在打开画面…');
  send({ t: 'watch', kind: target.kind, id: target.id, fps: FPS, title: target.title });
  sendCodec();
  sendView();
  if (state.paused) send({ type: 'flow', pause: true });
}

function sendCodec() {
  state.codec = state.transport === 'jpeg' ? 'jpeg' : 'h264';
  if (state.codec === 'h264') { send({ type: 'codec', v: 'h264' }); send({ type: 'bitrate', bps: 4000000 }); }
  else { send({ type: 'codec', v: 'jpeg' }); send({ type: 'quality', q: 0.6 }); }
}

// What a reload of the page takes up again: the session, its view and pause.
const SAVED = 'vemo.session';
function remember() {
  try {
    if (state.target) sessionStorage.setItem(SAVED, JSON.stringify({ target: state.target, paused: state.paused, view: screen.view }));
    else sessionStorage.removeItem(SAVED);
  } catch { /* no storage: nothing to take up */ }
}

function sendView() {
  remember();
  const v = screen.view;
  const { pw, ph } = screen.pixelSize();
  // The view fills the canvas: that many device pixels are all the page can show.
  send({ type: 'view', x: v.x, y: v.y, w: v.w, h: v.h, pw, ph });
  $('screen').dataset.view = [v.x, v.y, v.w, v.h].map((n) => n.toFixed(4)).join(',');
}

function back() {
  send({ t: 'stop' });
  state.target = null;
  remember();
  keys.hide();
  screen.reset();
  $('viewer').hidden = true;
  $('picker').hidden = false;
  $('back').hidden = true;
  $('title').textContent = 'Vemo';
  send({ t: 'list' });
}

const KIND = { browser: '网页', chat: '聊天', list: '列表', pane: '窗格' };

function showRegions(data) {
  if (data.error) status(data.error);
  const panes = Array.isArray(data.regions) ? data.regions.filter((r) => r && r.rect && r.rect.w > 0 && r.rect.h > 0) : [];
  if (!panes.length && !data.error) status('没找到窗格');
  if (state.jump) {
    // After a fit: the picked pane in the window's new layout (same kind and
    // title, else the one nearest to where it was).
    const j = state.jump;
    state.jump = null;
    const mid = (r) => r.rect.x + r.rect.w / 2;
    const same = panes.filter((r) => r.kind === j.kind && (r.title || '') === j.title);
    const pick = (same.length ? same : panes).sort((a, b) => Math.abs(mid(a) - j.mid) - Math.abs(mid(b) - j.mid))[0];
    showPanes(panes);
    if (pick) { markPane(panes.indexOf(pick)); screen.setView(pick.rect); sendView(); }
    return;
  }
  showPanes(panes);
}

function showPanes(panes) {
  const box = $('panes');
  box.textContent = '';
  box.hidden = !panes.length;
  if (!panes.length) return;
  const whole = document.createElement('button');
  whole.textContent = '整个';
  whole.addEventListener('click', () => { markPane(null); screen.setView({ x: 0, y: 0, w: 1, h: 1 }); sendView(); });
  box.append(whole);
  panes.forEach((r, i) => {
    const b = document.createElement('button');
    b.dataset.kind = r.kind;
    b.dataset.pane = String(i);
    b.textContent = (KIND[r.kind] || r.kind) + (r.title ? ` · ${r.title}` : '');
    b.addEventListener('click', () => jumpTo(r, i));
    box.append(b);
  });
}

function markPane(i) {
  for (const b of $('panes').querySelectorAll('button')) b.classList.toggle('on', i !== null && b.dataset.pane === String(i));
}

// A pane tapped: the picture shows it at once; a window is then resized so
// that the pane gets the stage's shape, and the view follows it there.
function jumpTo(r, i) {
  markPane(i);
  screen.setView(r.rect);
  sendView();
  if (state.target.kind !== 'window' || !state.operate) return;
  const s = $('stage').getBoundingClientRect();
  state.jump = { kind: r.kind, title: r.title || '', mid: r.rect.x + r.rect.w / 2 };
  operate({ type: 'fitRegion', aspect: s.width / Math.max(1, s.height), x0: r.rect.x, x1: r.rect.x + r.rect.w });
}

const keys = new Keys($('keys'), $('kbd'), (c) => operate(c));
// Taps and drags carry the modifiers latched on the keyboard panel.
const withMods = (c) => keys.mods.apply(c);

function operate(cmd) {
  if (!state.target) return;
  if (!state.operate) { status('电脑设置为不允许控制：只能查看'); return; }
  send(cmd);
}

$('stage').addEventListener('pointerdown', () => { if (state.rtc) state.rtc.touched(); });
new Gestures($('stage'), screen, {
  send: (c) => operate(withMods(c)),
  onView: () => sendView(),
  probe: () => ++state.probe,
});

$('back').addEventListener('click', back);
$('clipBtn').addEventListener('click', () => operate({ type: 'clipboard' }));
$('clipCopy').addEventListener('click', () => keys.copyClipboard(status));
$('clipClose').addEventListener('click', () => { $('clipText').value = ''; $('clip').hidden = true; });
$('refresh').addEventListener('click', () => send({ t: 'list' }));
$('kbdBtn').addEventListener('click', () => { if (keys.open) keys.hide(); else keys.show(); keys.auto = false; });
$('fitBtn').addEventListener('click', () => {
  const r = $('stage').getBoundingClientRect();
  // A phone-shaped window: the stage's shape at 440 points wide.
  if (!state.fitted) markPane(null);
  operate(state.fitted ? { type: 'unfit' } : { type: 'fit', w: 440, h: Math.round(440 * (r.height / Math.max(1, r.width))) });
});
$('scaleBtn').addEventListener('click', () => { state.scale = (state.scale + 1) % 3; operate({ type: 'scale', level: state.scale }); });
$('zoomBtn').addEventListener('click', () => { screen.setView({ x: 0, y: 0, w: 1, h: 1 }); sendView(); });
$('keyBtn').addEventListener('click', () => send({ type: 'keyframe' }));
$('pauseBtn').addEventListener('click', () => {
  state.paused = !state.paused;
  send({ type: 'flow', pause: state.paused });
  if (!state.paused) send({ type: 'keyframe' });
  $('pauseBtn').textContent = state.paused ? '继续' : '暂停';
  $('pauseBtn').classList.toggle('on', state.paused);
  remember();
});
$('regionsBtn').addEventListener('click', () => {
  // Shown: put away; else ask afresh (the window may have changed).
  if (!$('panes').hidden) { showPanes([]); return; }
  state.jump = null;
  send({ t: 'regions' });
});
document.addEventListener('visibilitychange', () => {
  if (!state.target || state.paused) return;
  // Nothing is encoded for a page nobody sees.
  send({ type: 'flow', pause: document.hidden });
  if (!document.hidden) send({ type: 'keyframe' });
});
window.addEventListener('resize', () => { if (state.target) sendView(); });

try {
  const saved = JSON.parse(sessionStorage.getItem(SAVED) || 'null');
  if (saved && saved.target) { state.target = saved.target; state.paused = saved.paused === true; screen.setView(saved.view || screen.view); }
} catch { /* nothing saved */ }
connect();
