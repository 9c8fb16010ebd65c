'use strict';
// Delay bounded in time on the phone socket: acknowledged records through a
// simulated link (20 Mbit/s, 5 ms each way) keep about 100 ms in flight
// however much the helper would send, and the picture's quality and bit
// rate follow the measured rate down and back up.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runtime } = require('./support');

const { AckFlow, Adapt } = require(path.join(runtime, 'daemon', 'src', 'flow'));

// Milliseconds of a link that delivers `perMs` bytes a millisecond, `oneWay`
// ms each way, fed with records of `size` bytes every `every` ms (the newest
// waits when the flow has no room, as the relay's JPEG slot does).
function simulate({ perMs = 2500, oneWay = 5, size = 150000, every = 33, ms = 5000 }) {
  let now = 0;
  const flow = new AckFlow({ now: () => now });
  const link = [];       // { left, sentAt } being serialised, in order
  const arriving = [];   // [at, end] records delivered, their acknowledgement on its way back
  const acks = [];       // [at, total]
  let waiting = null, delivered = 0, total = 0, worst = 0;
  const send = (r) => { flow.sent(r.size); link.push({ left: r.size, sentAt: now }); };
  for (; now < ms; now++) {
    if (now % every === 0) { const r = { size }; if (waiting || !flow.mayOpen(size)) waiting = r; else send(r); }
    let budget = perMs;
    while (budget > 0 && link.length) {
      const take = Math.min(budget, link[0].left);
      link[0].left -= take;
      budget -= take;
      total += take;
      if (link[0].left === 0) { arriving.push([now + oneWay, total, link.shift().sentAt]); }
    }
    while (arriving.length && arriving[0][0] <= now) {
      const [, end, sentAt] = arriving.shift();
      worst = Math.max(worst, now - sentAt);
      delivered += size;
      acks.push([now + oneWay, end]);
    }
    while (acks.length && acks[0][0] <= now) {
      flow.acked(acks.shift()[1]);
      if (waiting && flow.mayOpen(waiting.size)) { send(waiting); waiting = null; }
    }
  }
  return { worst, deliveredPerMs: delivered / ms, rate: flow.rate(), flow };
}

test('acknowledged records keep the link time in flight near 100 ms and the link busy', () => {
  for (const size of [150000, 40000, 8000]) {
    const r = simulate({ size });
    const demand = size / 33;
    // One record takes size / 2500 ms on the link; the bound is 100 ms of rate plus one record.
    assert.ok(r.worst <= 100 + size / 2500 + 15, `record of ${size}: ${r.worst} ms from send to arrival`);
    assert.ok(r.deliveredPerMs >= Math.min(demand, 2500) * 0.75, `record of ${size}: ${r.deliveredPerMs.toFixed(0)} bytes a ms delivered`);
  }
  const busy = simulate({ size: 150000 });
  assert.ok(busy.rate > 2500 * 1000 * 0.8 && busy.rate <= 2500 * 1000 * 1.05, `rate measured ${busy.rate}`);
  const flow = new AckFlow();
  flow.sent(1000);
  assert.equal(flow.acked(2000), false, 'an acknowledgement of more than was sent is not believed');
  assert.equal(flow.acked(1000), true);
  assert.equal(flow.acked(1000), false);
});

test('quality and bit rate go down while records wait for the link, and back up to what the page asked', () => {
  let now = 0;
  const a = new Adapt({ now: () => now });
  assert.equal(a.askQuality(0.6), 0.6);
  assert.equal(a.askBitrate(4000000), 4000000);
  a.waited();
  now += 500;
  assert.deepEqual(a.step(250000), [{ type: 'quality', q: 0.5 }, { type: 'bitrate', bps: 1600000 }]);
  a.waited();
  now += 500;
  assert.deepEqual(a.step(100000), [{ type: 'quality', q: 0.4 }, { type: 'bitrate', bps: 640000 }]);
  for (let i = 0; i < 4; i++) { a.waited(); now += 500; a.step(10000); }
  assert.equal(a.q, 0.2, 'never below 0.2');
  assert.equal(a.bps, 300000, 'never below 300 kbit/s');
  now += 500;
  assert.deepEqual(a.step(2500000), [], 'not up before 2 s without waiting');
  a.sized(200000);
  now += 2000;
  assert.deepEqual(a.step(2500000), [], 'not up while a record takes the link 80 ms (and already at the bottom)');
  for (let i = 0; i < 8; i++) a.sized(20000);
  const seen = [];
  for (let i = 0; i < 24; i++) { now += 500; seen.push(...a.step(2500000)); }
  assert.equal(a.q, 0.6);
  assert.equal(a.bps, 4000000);
  assert.ok(seen.every((c) => (c.q ?? 0) <= 0.6 && (c.bps ?? 0) <= 4000000), 'up to the ceiling only');
});

test('a phone that acknowledges gets no more than the flow lets through, the helper waits, and goes on with the acknowledgements', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const { FAKE_HELPER, until, startService, stopService, openPhone, readLog } = require('./support');
  const logFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vemo-fake-')), 'helper.log');
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_HELPER_LOG: logFile, FAKE_RECORD_BYTES: String(40 * 1024) } });
  try {
    const phone = await openPhone(s);
    const bytes = () => phone.records.reduce((n, r) => n + r.length, 0);
    phone.send({ t: 'watch', kind: 'window', id: 7, fps: 60 });
    phone.send({ type: 'codec', v: 'h264' });  // H.264 pictures wait in order, and the helper pauses for them
    await until(() => phone.records.length >= 1, 'a first record');
    // A slow first acknowledgement: the link seems slow, so little may be in flight.
    await new Promise((r) => setTimeout(r, 400));
    phone.send({ t: 'ack', b: bytes() });
    const stdin = () => readLog(logFile).filter((e) => e.stdin).map((e) => JSON.parse(e.stdin));
    await until(() => stdin().some((c) => c.type === 'flow' && c.pause === true), 'the helper paused for the link');
    await new Promise((r) => setTimeout(r, 200));
    const stalled = phone.records.length;
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(phone.records.length, stalled, 'nothing more without acknowledgements');
    for (let i = 0; i < 20; i++) {
      phone.send({ t: 'ack', b: bytes() });
      const n = phone.records.length;
      await until(() => phone.records.length > n, `the next record after acknowledgement ${i}`);
    }
    assert.ok(stdin().some((c) => c.type === 'flow' && c.pause === false), 'the helper resumed');
    assert.ok(phone.records.slice(1).every((r, i) => r.readUInt32BE(17) === phone.records[i].readUInt32BE(17) + 1), 'H.264 records in order, none lost');
    phone.ws.close();
  } finally {
    await stopService(s);
    fs.rmSync(path.dirname(logFile), { recursive: true, force: true });
  }
});
