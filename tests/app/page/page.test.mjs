// The phone page's parts that need no browser: frame records, the view
// arithmetic of the picture and the classification of gestures, run on
// node with a stand-in canvas and element (CTest app_page).
import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'app', 'runtime', 'daemon', 'web');
const load = (name) => import(pathToFileURL(path.join(web, name)).href);
const { parseRecord, avcCodec } = await load('record.js');
const { clampView, viewBox, canvasToSource, sourceToCanvas } = await load('view.js');

// What Screen and Gestures touch of the browser: a canvas of 390 x 500 CSS
// pixels at 2 device pixels each, and an element that takes listeners.
globalThis.window = { devicePixelRatio: 2, isSecureContext: true };
globalThis.ResizeObserver = class { observe() {} };
globalThis.requestAnimationFrame = (fn) => setTimeout(fn, 16);
globalThis.cancelAnimationFrame = (id) => clearTimeout(id);
const { Screen } = await load('screen.js');
const { Gestures, twoFingerGesture } = await load('touch.js');

const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) < eps, `${what}: ${a} is not ${b}`);
const nearAll = (got, want, what) => { for (const k of Object.keys(want)) near(got[k], want[k], `${what}.${k}`, 1e-4); };

function fakeCanvas(cssW = 390, cssH = 500) {
  const drawn = [];
  const ctx = { fillRect() {}, save() {}, restore() {}, beginPath() {}, rect() {}, clip() {}, drawImage: (...a) => drawn.push(a.slice(1)) };
  return { width: 0, height: 0, drawn, getContext: () => ctx, getBoundingClientRect: () => ({ left: 0, top: 0, width: cssW, height: cssH }) };
}

function record(kind, w, h, rect, payload) {
  const b = Buffer.alloc(17 + payload.length);
  b.writeUInt32BE(payload.length, 0);
  b[4] = kind;
  b.writeUInt16BE(w, 5);
  b.writeUInt16BE(h, 7);
  rect.forEach((v, i) => b.writeUInt16BE(v, 9 + 2 * i));
  Buffer.from(payload).copy(b, 17);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
}

test('frame records: header fields, the rectangle as fractions, short and empty payloads, the codec string', () => {
  const whole = parseRecord(record(0, 1280, 720, [0, 0, 65535, 65535], new Uint8Array(1000).fill(7)));
  assert.deepEqual([whole.kind, whole.w, whole.h, whole.payload.length, whole.payload[999]], [0, 1280, 720, 1000, 7]);
  assert.deepEqual(whole.rect, { x: 0, y: 0, w: 1, h: 1 });
  const part = parseRecord(record(2, 640, 360, [16383, 32767, 32767, 32767], [1, 2, 3]));
  nearAll(part.rect, { x: 0.25, y: 0.5, w: 0.5, h: 0.5 }, 'view rect');
  assert.equal(parseRecord(record(1, 8, 8, [0, 0, 1, 1], [])).payload.length, 0);
  // A buffer cut short of its announced length gives what is there.
  const cut = record(0, 8, 8, [0, 0, 65535, 65535], [9, 9, 9, 9]).slice(0, 19);
  assert.equal(parseRecord(cut).payload.length, 2);

  const cases = [
    [[0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0xac], 'avc1.64001f'],
    [[0, 0, 0, 1, 0x27, 0x42, 0xe0, 0x1f, 0, 0], 'avc1.42e01f'],
    [[0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x67, 0x4d, 0x40, 0x28, 0], 'avc1.4d4028'],
    [[0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33], 'avc1.64001f'],   // no parameter set: the default
  ];
  for (const [bytes, codec] of cases) assert.equal(avcCodec(Uint8Array.from(bytes)), codec, bytes.join(','));
});

test('view arithmetic: clamping, letterboxing, and canvas and source points that map back and forth', () => {
  const clamps = [
    [{ x: 0, y: 0, w: 1, h: 1 }, { x: 0, y: 0, w: 1, h: 1 }],
    [{ x: 0.95, y: -0.2, w: 0.5, h: 0.5 }, { x: 0.5, y: 0, w: 0.5, h: 0.5 }],
    [{ x: 0.5, y: 0.5, w: 0.01, h: 3 }, { x: 0.5, y: 0, w: 0.1, h: 1 }],
  ];
  for (const [v, want] of clamps) nearAll(clampView(v), want, JSON.stringify(v));

  const whole = { x: 0, y: 0, w: 1, h: 1 };
  const boxes = [
    [780, 1000, whole, 16 / 9, { x: 0, y: (1000 - 780 * 9 / 16) / 2, w: 780, h: 780 * 9 / 16 }],    // tall canvas: bands above and below
    [1600, 600, whole, 16 / 9, { x: (1600 - 600 * 16 / 9) / 2, y: 0, w: 600 * 16 / 9, h: 600 }],    // wide canvas: bands at the sides
    [800, 1000, { x: 0.5, y: 0, w: 0.25, h: 1 }, 16 / 9, { x: (800 - 1000 * 4 / 9) / 2, y: 0, w: 1000 * 4 / 9, h: 1000 }],  // a narrow view
  ];
  for (const [cw, ch, view, aspect, want] of boxes) nearAll(viewBox(cw, ch, view, aspect), want, `${cw}x${ch}`);

  const view = { x: 0.2, y: 0.1, w: 0.5, h: 0.4 };
  const box = viewBox(780, 1000, view, 16 / 9);
  nearAll(canvasToSource(view, box, box.x, box.y), { x: 0.2, y: 0.1 }, 'top left of the box');
  nearAll(canvasToSource(view, box, box.x + box.w, box.y + box.h), { x: 0.7, y: 0.5 }, 'bottom right of the box');
  for (const [u, v] of [[0.3, 0.3], [0, 0], [1, 1]]) {
    const p = sourceToCanvas(view, box, u, v);
    nearAll(canvasToSource(view, box, p.x, p.y), { x: u, y: v }, `round trip ${u},${v}`);
  }
});

test('the screen: canvas sized in device pixels, CSS points to the source and back, pictures drawn where their rectangle is', () => {
  const canvas = fakeCanvas();
  const screen = new Screen(canvas);
  assert.deepEqual(screen.pixelSize(), { pw: 780, ph: 1000 });
  screen.show({}, { x: 0, y: 0, w: 1, h: 1 }, 1600, 900);
  near(screen.aspect, 16 / 9, 'aspect from the record');
  // The picture fills the width; the middle of the canvas is the middle of the source.
  nearAll(screen.toSource(195, 250), { x: 0.5, y: 0.5 }, 'middle');
  nearAll(screen.toCss(0, 0), { x: 0, y: (500 - 390 * 9 / 16) / 2 }, 'top left corner in CSS pixels');
  nearAll(canvas.drawn.at(-1), [0, (1000 - 780 * 9 / 16) / 2, 780, 780 * 9 / 16], 'whole picture');

  screen.setView({ x: 0.5, y: 0.5, w: 0.5, h: 0.5 });
  nearAll(screen.toSource(195, 250), { x: 0.75, y: 0.75 }, 'middle of a zoomed view');
  // A display picture of the view's part only covers the box; the whole picture is twice as big and starts off the box.
  screen.show({}, { x: 0.5, y: 0.5, w: 0.5, h: 0.5 }, 800, 450);
  nearAll(canvas.drawn.at(-1), [0, (1000 - 780 * 9 / 16) / 2, 780, 780 * 9 / 16], 'the view part');
  screen.show({}, { x: 0, y: 0, w: 1, h: 1 }, 1600, 900);
  const [x, y, w, h] = canvas.drawn.at(-1);
  nearAll({ x, w, h }, { x: -780, w: 1560, h: 1560 * 9 / 16 }, 'the whole picture behind a zoomed view');
  near(y, (1000 - 780 * 9 / 16) / 2 - 780 * 9 / 16, 'its top');
  screen.reset();
  assert.deepEqual(screen.view, { x: 0, y: 0, w: 1, h: 1 });
});

test('two fingers: a pinch once the distance changes enough, a scroll once the centre moves', () => {
  const c0 = { x: 100, y: 100 };
  const cases = [
    [100, c0, 105, c0, null],                      // a little closer: not yet
    [100, c0, 113, c0, 'pinch'],                   // 13 % farther apart
    [50, c0, 61, c0, null],                        // 22 %, but under 12 pixels
    [50, c0, 63, c0, 'pinch'],
    [100, c0, 100, { x: 100, y: 111 }, 'scroll'],
    [100, c0, 100, { x: 107, y: 107 }, null],      // under 10 pixels
    [100, c0, 130, { x: 100, y: 150 }, 'pinch'],   // both: the zoom wins
  ];
  for (const [d0, from, d, c, want] of cases) assert.equal(twoFingerGesture(d0, from, d, c), want, JSON.stringify([d0, from, d, c]));
});

// Gestures on a stand-in element over a real Screen showing a 16:9 source.
let sent, views, handlers;
beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  handlers = {};
  const el = { addEventListener: (type, fn) => { handlers[type] = fn; }, getBoundingClientRect: () => ({ left: 0, top: 0, width: 390, height: 500 }) };
  const screen = new Screen(fakeCanvas());
  screen.show({}, { x: 0, y: 0, w: 1, h: 1 }, 1600, 900);
  sent = [];
  views = [];
  let probe = 0;
  new Gestures(el, screen, { send: (c) => sent.push(c), onView: (v) => views.push(v), probe: () => ++probe });
});
afterEach(() => mock.timers.reset());

const top = (500 - 390 * 9 / 16) / 2;   // CSS pixels above the picture
function ev(type, id, x, y, extra = {}) {
  handlers[type]({ pointerId: id, clientX: x, clientY: top + y, button: 0, pointerType: 'touch', preventDefault() {}, ...extra });
}
// Two fingers down at a and b, moved one after the other to a2 and b2, lifted.
function twoFingers([a, b], [a2, b2]) {
  ev('pointerdown', 1, ...a);
  ev('pointerdown', 2, ...b);
  ev('pointermove', 1, ...a2);
  ev('pointermove', 2, ...b2);
  ev('pointerup', 1, ...a2);
  ev('pointerup', 2, ...b2);
}
const types = () => sent.map((c) => c.type + (c.button ? `:${c.button}` : '') + (c.phase ? `:${c.phase}` : ''));

test('one finger: tap, drag, long press; a tap beside the picture does nothing', () => {
  ev('pointerdown', 1, 195, 100);
  ev('pointermove', 1, 199, 103);
  ev('pointerup', 1, 199, 103);
  assert.deepEqual(sent, [{ type: 'tap', x: 0.5, y: 100 / (390 * 9 / 16), probe: 1 }]);

  sent.length = 0;
  ev('pointerdown', 1, 100, 50);
  ev('pointermove', 1, 150, 60);
  mock.timers.tick(20);
  ev('pointermove', 1, 200, 70);
  ev('pointerup', 1, 200, 70);
  mock.timers.tick(1000);
  assert.deepEqual(types(), ['down', 'move', 'up'], 'a drag, its moves at most once a frame, none after the release');
  nearAll(sent[0], { x: 100 / 390, y: 50 / (390 * 9 / 16) }, 'drag starts where the finger came down');
  nearAll(sent[2], { x: 200 / 390, y: 70 / (390 * 9 / 16) }, 'and ends where it left');

  sent.length = 0;
  ev('pointerdown', 1, 100, 50);
  mock.timers.tick(549);
  assert.equal(sent.length, 0);
  mock.timers.tick(2);
  ev('pointerup', 1, 100, 50);
  assert.deepEqual(types(), ['tap:right'], 'a long press is a right click, and its release nothing more');

  sent.length = 0;
  ev('pointerdown', 1, 195, -20);
  ev('pointerup', 1, 195, -20);
  assert.deepEqual(sent, [], 'above the picture');
});

test('two fingers: together they scroll, apart they zoom the view and then ask for it; a mouse clicks right and drags right', () => {
  twoFingers([[150, 100], [250, 100]], [[150, 130], [250, 130]]);
  assert.ok(sent.length >= 1 && sent.every((c) => c.type === 'scroll'), types().join());
  assert.ok(sent.reduce((s, c) => s + c.dy, 0) > 0, 'fingers down scroll up: a positive amount');
  assert.equal(views.length, 0);

  sent.length = 0;
  twoFingers([[145, 100], [245, 100]], [[95, 100], [295, 100]]);
  assert.deepEqual(sent, [], 'a zoom sends no input');
  mock.timers.tick(200);
  assert.equal(views.length, 1, 'the view is asked for once the zoom settled');
  // Twice as far apart: half the size, and the source point under the fingers' centre stays under it.
  const under = 100 / (390 * 9 / 16);
  nearAll(views[0], { x: 0.25, y: under / 2, w: 0.5, h: 0.5 }, 'zoomed view');

  sent.length = 0;
  const mouse = { pointerType: 'mouse', button: 2 };
  ev('pointerdown', 3, 100, 50, mouse);
  ev('pointerup', 3, 100, 50, mouse);
  ev('pointerdown', 3, 100, 50, mouse);
  ev('pointermove', 3, 160, 50, mouse);
  ev('pointerup', 3, 160, 50, mouse);
  assert.deepEqual(types().filter((t) => t !== 'move'), ['tap:right', 'button:right:down', 'button:right:up']);
});

test('WebRTC pictures take the rectangle of the record with their RTP timestamp, else the newest before it', async () => {
  const { RtcPicture } = await load('rtc.js');
  const meta = (ts) => ({ t: 'frame', ts, w: 640, h: 360, rect: { x: 0, y: 0, w: 1, h: 1 } });
  const pic = { metas: [4294967000, 4294967290, 60, 3060, 6060].map(meta), lastMeta: null };
  const metaFor = (ts) => RtcPicture.prototype.metaFor.call(pic, ts);
  assert.equal(metaFor(4294967290).ts, 4294967290, 'its own');
  assert.equal(metaFor(1000).ts, 60, 'across the wrap of the 32-bit timestamp: the newest before');
  assert.deepEqual(pic.metas.map((m) => m.ts), [3060, 6060], 'later ones stay');
  assert.equal(metaFor(2000).ts, 60, 'nothing newer yet: the last one again');
  assert.equal(metaFor(undefined).ts, 6060, 'no timestamp: the newest');
  assert.equal(pic.metas.length, 0);
});

test('sticky modifiers: a tap latches for one key or gesture, a second locks, a third lets go', async () => {
  const { Modifiers } = await load('keys.js');
  const m = new Modifiers();
  const states = [];
  m.tap('ctrl');
  states.push(m.state.get('ctrl'));
  assert.deepEqual(m.apply({ type: 'key', key: 'c' }), { type: 'key', key: 'c', mods: ['ctrl'] });
  assert.deepEqual(m.active(), [], 'a latch ends with its key');
  m.tap('shift');
  // A drag carries them from press to release: as a left "button" (down and up take no mods).
  const drag = [{ type: 'down', x: 0.1, y: 0.2 }, { type: 'move', x: 0.3, y: 0.2 }, { type: 'up', x: 0.5, y: 0.2 }].map((c) => m.apply(c));
  assert.deepEqual(drag, [
    { type: 'button', phase: 'down', button: 'left', x: 0.1, y: 0.2, mods: ['shift'] },
    { type: 'move', x: 0.3, y: 0.2, mods: ['shift'] },
    { type: 'button', phase: 'up', button: 'left', x: 0.5, y: 0.2, mods: ['shift'] },
  ]);
  assert.deepEqual(m.apply({ type: 'tap', x: 0, y: 0 }), { type: 'tap', x: 0, y: 0 }, 'nothing latched after the drag');
  m.tap('alt');
  m.tap('alt');
  states.push(m.state.get('alt'));
  m.tap('super');
  const cases = [
    [{ type: 'tap', x: 0.5, y: 0.5, probe: 3 }, { type: 'tap', x: 0.5, y: 0.5, probe: 3, mods: ['alt', 'super'] }],
    [{ type: 'key', key: 'F4', mods: ['ctrl'] }, { type: 'key', key: 'F4', mods: ['ctrl', 'alt'] }],
    [{ type: 'scroll', x: 0, y: 0, dy: 1 }, { type: 'scroll', x: 0, y: 0, dy: 1 }],
    [{ type: 'text', text: 'x' }, { type: 'text', text: 'x' }],
  ];
  for (const [cmd, want] of cases) assert.deepEqual(m.apply(cmd), want, cmd.type);
  assert.deepEqual(m.active(), ['alt'], 'a locked one stays');
  m.tap('alt');
  states.push(m.state.get('alt'));
  assert.deepEqual(states, ['latched', 'locked', undefined]);
});
