'use strict';
// Seeded property tests of what the service parses from others (CTest
// app_service_fuzz): phone messages, frame records and "@" lines, with a
// fixed seed, from valid inputs mutated at random and from plain garbage.
// Properties: nothing throws, every command for the helper is one JSON line
// within the bounds that reads back as what the phone sent, records come out
// whole and in order until the first broken header, and nothing grows past
// its bound.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { EventEmitter } = require('node:events');
const path = require('node:path');
const { runtime } = require('./support');

const src = (name) => require(path.join(runtime, 'daemon', 'src', name));
const { readMessage, PhoneLink } = src('relay');
const { RecordReader, parseEventLine, HEADER, MAX_RECORD } = src('helper');
const { depthWithin, MAX_DEPTH } = src('limits');

const SEED = Number(process.env.FUZZ_SEED || 20240611);

// mulberry32: small, fast and the same everywhere.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (xs) => xs[int(xs.length)] };
}

const SEEDS = [
  { type: 'tap', x: 0.5, y: 0.25, probe: 7 }, { type: 'view', x: 0, y: 0, w: 0.5, h: 0.5, pw: 780, ph: 1400 },
  { type: 'text', text: '你好, "world"\n' }, { type: 'key', key: 'Enter', mods: ['cmd', 'shift'] },
  { type: 'scroll', x: 0.5, y: 0.5, dx: -3, dy: 12.5, n: 1 }, { type: 'flow', pause: true }, { type: 'codec', v: 'h264' },
  { type: 'fitRegion', aspect: 0.46, x0: 0.1, x1: 0.6 }, { t: 'watch', kind: 'window', id: 42, fps: 30, title: 'notes' },
  { t: 'list' }, { t: 'stop' }, { t: 'regions' },
];
const FRAGMENTS = ['[', ']', '{', '}', '"', '\\', ',', ':', '1e400', '-0', 'null', 'true', '\\u0000', '\\ud800', '\n', '\u2028',
  '{"a":', '[[[[', ']]]]', '"type"', '"t"', '𝄞', '\x00', '9'.repeat(400), '0.1e-400'];

function nested(r, depth) {
  let v = r.pick([1, 'x', null, [], {}]);
  for (let i = 0; i < depth; i++) v = r.next() < 0.5 ? [v] : { [r.pick(['a', 'type', 't', 'x'])]: v };
  return v;
}

// A phone message: a valid one, one mutated byte by byte, one nested deep, or garbage.
function message(r) {
  const base = JSON.stringify(r.pick(SEEDS));
  switch (r.int(5)) {
    case 0: return base;
    case 1: {
      let s = base;
      for (let n = 1 + r.int(4); n > 0; n--) {
        const i = r.int(s.length + 1);
        const op = r.int(3);
        if (op === 0) s = s.slice(0, i) + r.pick(FRAGMENTS) + s.slice(i);
        else if (op === 1) s = s.slice(0, i) + s.slice(i + 1 + r.int(4));
        else s = s.slice(0, i) + String.fromCharCode(r.int(0x10000)) + s.slice(i + 1);
      }
      return s;
    }
    case 2: return JSON.stringify({ ...r.pick(SEEDS), a: nested(r, r.int(3 * MAX_DEPTH)) });
    case 3: return JSON.stringify({ ...r.pick(SEEDS), big: r.pick(['1e20,'.repeat(r.int(16000)), 'x'.repeat(r.int(70000))]) });
    default: return Buffer.from(Array.from({ length: r.int(300) }, () => r.int(256)));
  }
}

test('phone messages: commands come out as one bounded JSON line that reads back as sent', () => {
  const r = rng(SEED);
  const kinds = {};
  for (let i = 0; i < 4000; i++) {
    const data = message(r);
    const m = readMessage(data, r.next() < 0.02);
    kinds[m.kind] = (kinds[m.kind] || 0) + 1;
    assert.ok(['ignore', 'invalid', 'command', 'control'].includes(m.kind));
    if (m.kind === 'command') {
      assert.equal(m.line.indexOf('\n'), m.line.length - 1, 'exactly one line');
      assert.ok(Buffer.byteLength(m.line) <= 64 * 1024, 'within the bound');
      assert.deepEqual(JSON.parse(m.line), JSON.parse(String(data)), 'what the phone sent');
      assert.equal(typeof m.type, 'string');
    }
    if (m.kind === 'command' || m.kind === 'control') assert.ok(depthWithin(JSON.parse(String(data))), 'never too deep');
  }
  // The generator reaches every outcome, or the properties above prove little.
  for (const k of ['ignore', 'invalid', 'command', 'control']) assert.ok(kinds[k] > 100, `${k}: ${kinds[k]}`);
});

function record(r, kind = r.int(3)) {
  const payload = Buffer.alloc(r.pick([0, 1, 17, 100, 5000, 70000]));
  for (let i = 0; i < Math.min(payload.length, 8); i++) payload[i] = r.int(256);
  const h = Buffer.alloc(HEADER);
  h.writeUInt32BE(payload.length, 0);
  h[4] = kind;
  for (let i = 5; i < HEADER; i++) h[i] = r.int(256);
  return Buffer.concat([h, payload]);
}

test('frame records: whole and in order however the stream is cut, nothing kept after a broken header', () => {
  const r = rng(SEED + 1);
  let broken = 0;
  for (let round = 0; round < 600; round++) {
    const good = Array.from({ length: 1 + r.int(6) }, () => record(r));
    let stream = Buffer.concat(good);
    const garbage = r.next() < 0.5;
    if (garbage) {
      // Then a header no helper writes, or random bytes: a length past the bound, or an unknown kind.
      const bad = r.int(3) === 0 ? Buffer.from(Array.from({ length: 1 + r.int(200) }, () => r.int(256))) : record(r, 3 + r.int(253));
      if (r.next() < 0.5) bad.writeUInt32BE(MAX_RECORD + 1 + r.int(1e6), 0);
      stream = Buffer.concat([stream, bad, record(r)]);
    }
    const out = [];
    const reader = new RecordReader((rec) => out.push(Buffer.from(rec)));
    let maxHeld = 0;
    for (let at = 0; at < stream.length;) {
      const n = 1 + r.int(r.pick([16, 4096, 100000]));
      assert.equal(reader.push(stream.subarray(at, at + n)), reader.fault === null);
      maxHeld = Math.max(maxHeld, reader.size);
      at += n;
    }
    assert.ok(maxHeld <= HEADER + MAX_RECORD + 100000, `kept ${maxHeld} bytes`);
    for (const rec of out) {
      assert.equal(rec.length, HEADER + rec.readUInt32BE(0));
      assert.ok(rec[4] <= 2, `a record of kind ${rec[4]} passed`);
    }
    assert.deepEqual(out.slice(0, good.length), good, 'the valid records, unchanged');
    if (reader.fault) {
      broken++;
      assert.equal(reader.size, 0);
      assert.ok(out.length <= good.length + 1, 'nothing after the fault');
    } else {
      assert.ok(!garbage || out.length > good.length, 'garbage that parsed came out as records');
    }
  }
  assert.ok(broken > 150, `${broken} streams broke`);
});

test('"@" lines: a tag and a payload nested within the bound, or nothing', () => {
  const r = rng(SEED + 2);
  const lines = ['@cursor 0.50000 0.25000', '@focus {"id":3,"text":true,"secure":false}', '@fit {"ok":true,"w":440,"h":800}',
    '@regions {"regions":[{"kind":"list","rect":{"x":0,"y":0,"w":0.3,"h":1},"title":"Inbox"}]}', '@front {"name":"Editor"}'];
  let parsed = 0;
  for (let i = 0; i < 3000; i++) {
    let line = r.pick(lines);
    if (r.next() < 0.3) line = `@deep ${JSON.stringify(nested(r, r.int(3 * MAX_DEPTH)))}`;
    for (let n = r.int(4); n > 0; n--) {
      const at = r.int(line.length + 1);
      line = line.slice(0, at) + r.pick(FRAGMENTS.concat([' ', '@', 'nan', '1.2.3'])) + line.slice(at + r.int(3));
    }
    const ev = parseEventLine(line);
    if (ev === undefined) continue;
    parsed++;
    assert.match(ev.tag, /^[a-z]+$/);
    assert.ok(depthWithin(ev.data), 'never too deep to pass on');
    assert.equal(typeof JSON.stringify({ t: 'event', tag: ev.tag, data: ev.data }), 'string');
    if (ev.tag === 'cursor') assert.ok(Number.isFinite(ev.data.x) && Number.isFinite(ev.data.y));
  }
  assert.ok(parsed > 1000, `${parsed} lines parsed`);
});

// A phone link on a stand-in socket, with a session that records what its helper would get.
function link(control) {
  const ws = Object.assign(new EventEmitter(), {
    OPEN: 1, readyState: 1, bufferedAmount: 0, sent: [],
    send(m) { this.sent.push(m); }, close() { this.readyState = 3; }, terminate() { this.readyState = 3; },
  });
  const logged = [];
  const hub = { state: { settings: { control } }, live: new Set(), log: (t) => logged.push(t), helperPath: '/nonexistent', changed() {} };
  const l = new PhoneLink(ws, { socket: { remoteAddress: '192.168.1.9' }, headers: {} }, hub);
  const lines = [];
  l.session = { sendLine: (type, line) => { lines.push(line); return 'sent'; }, send: (o) => lines.push(JSON.stringify(o) + '\n'), close() {} };
  // The picker and new sessions start helpers; what they read is covered above.
  l.list = async () => {};
  l.watch = () => {};
  return { l, ws, lines, logged };
}

test('the phone link: no message gets an exception out, and every answer and command stays small', () => {
  const r = rng(SEED + 3);
  for (const control of ['all', 'off']) {
    for (let round = 0; round < 15; round++) {
      // Under the rate bound: a new link every 200 messages.
      const { l, ws, lines, logged } = link(control);
      for (let i = 0; i < 200; i++) ws.emit('message', message(r), r.next() < 0.02);
      for (const line of lines) {
        assert.equal(line.indexOf('\n'), line.length - 1);
        assert.ok(depthWithin(JSON.parse(line)));
      }
      assert.ok(ws.sent.length <= 201, `${ws.sent.length} answers to 200 messages`);
      for (const m of ws.sent) assert.ok(m.length < 1024, 'answers are short');
      assert.deepEqual(logged, [], 'nothing failed');
      if (control === 'off') {
        assert.ok(lines.every((x) => ['view', 'quality', 'codec', 'keyframe', 'bitrate', 'flow', 'regions'].includes(JSON.parse(x).type)),
          'a view-only phone reaches the helper with viewing commands only');
      }
      l.gone();
    }
  }
});
