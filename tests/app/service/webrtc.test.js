'use strict';
// The service's side of the phones' peer connections: which H.264 format of
// an offer it answers, the ICE servers (their check, libdatachannel's form,
// the settings API and the page's hello), and the RTCP feedback it reads.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runtime, request, until, startService, stopService, openPhone } = require('./support');

const { pickH264, iceForNative, readRtcp } = require(path.join(runtime, 'daemon', 'src', 'webrtc'));
const { checkIceServers } = require(path.join(runtime, 'daemon', 'src', 'config'));

// An offer's video section with these H.264 formats: [payload type, packetization mode, profile-level-id].
function offer(formats, { extra = [] } = {}) {
  const pts = formats.map(([pt]) => pt).join(' ');
  return ['v=0', 'm=audio 9 UDP/TLS/RTP/SAVPF 111', 'a=mid:a', 'a=rtpmap:111 opus/48000/2',
    `m=video 9 UDP/TLS/RTP/SAVPF ${pts} 96`, 'a=mid:v', 'a=extmap:12 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay',
    'a=rtpmap:96 VP8/90000', 'a=fmtp:96 profile-level-id=640c1f;packetization-mode=1',
    ...formats.flatMap(([pt, mode, id]) => [`a=rtpmap:${pt} H264/90000`,
      `a=fmtp:${pt} level-asymmetry-allowed=1;packetization-mode=${mode};profile-level-id=${id}`]),
    ...extra, 'm=application 9 UDP/DTLS/SCTP webrtc-datachannel', 'a=mid:d', ''].join('\r\n');
}

test('the answered H.264 format: Constrained High where offered, else Constrained Baseline, else Baseline; mode 1 only', () => {
  const chromium = [[102, 1, '42001f'], [104, 0, '42001f'], [108, 1, '42e01f'], [114, 0, '42e01f'], [116, 1, '4d001f'], [41, 1, 'f4001f']];
  const safari = [[98, 1, '640c1f'], [100, 1, '42e01f'], [102, 1, '640c34']];
  const cases = [
    [chromium, 108, 'constrained-baseline', '42e01f'],
    [safari, 98, 'constrained-high', '640c1f'],
    [[[120, 1, '42C01F'], [121, 1, '64001f']], 120, 'constrained-baseline', '42c01f'],  // High alone is not taken
    [[[122, 0, '42e01f'], [123, 1, '42001f']], 123, 'constrained-baseline', '42001f'],
  ];
  for (const [formats, pt, profile, id] of cases) {
    const f = pickH264(offer(formats));
    assert.deepEqual({ pt: f.pt, profile: f.profile, id: f.profileLevelId, mid: f.mid, delay: f.playoutDelayId }, { pt, profile, id, mid: 'v', delay: 12 },
      JSON.stringify(formats));
    assert.match(f.fmtp, new RegExp(`profile-level-id=${id}`, 'i'));
  }
  assert.equal(pickH264(offer([[104, 0, '42001f'], [116, 1, '4d001f'], [117, 1, '64001f']])), null);
  assert.equal(pickH264('v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n'), null);
});

test('ICE servers: what config.json and the settings API take, and libdatachannel\'s form of them', () => {
  const turn = { urls: ['turn:relay.example:3478?transport=udp', 'turns:relay.example'], username: 'u', credential: 'p' };
  assert.deepEqual(checkIceServers([{ urls: 'stun:stun.example:19302' }, turn]), [{ urls: 'stun:stun.example:19302' }, turn]);
  for (const bad of [
    'stun:x', [{ urls: 'http://x' }], [{ urls: [] }], [{ urls: 'turn:x' }], [{ urls: 'turn:x', username: 'u' }],
    [{ urls: 'stun:x', username: 5 }], Array(9).fill({ urls: 'stun:x' }), [{ urls: 'stun:has space' }], [null],
  ]) assert.equal(checkIceServers(bad), undefined, JSON.stringify(bad));
  assert.deepEqual(iceForNative([{ urls: 'stun:stun.example:19302' }, turn, { urls: ['turn:[::1]:3479?transport=tcp', 'nope:x'], username: 'a', credential: 'b' }]), [
    { hostname: 'stun.example', port: 19302 },
    { hostname: 'relay.example', port: 3478, username: 'u', password: 'p', relayType: 'TurnUdp' },
    { hostname: 'relay.example', port: 5349, username: 'u', password: 'p', relayType: 'TurnTls' },
    { hostname: '::1', port: 3479, username: 'a', password: 'b', relayType: 'TurnTcp' },
  ]);
});

// One RTCP packet: first byte's count/format, packet type, body of 32-bit words.
function rtcp(fmt, pt, body) {
  const b = Buffer.alloc(4 + body.length);
  b[0] = 0x80 | fmt;
  b[1] = pt;
  b.writeUInt16BE(body.length / 4, 2);
  body.copy(b, 4);
  return b;
}

test('RTCP from the phone: key-frame requests, lost packets, its estimate and its loss', () => {
  const ssrcs = Buffer.alloc(8);
  const pli = rtcp(1, 206, ssrcs);
  const fir = rtcp(4, 206, Buffer.concat([ssrcs, Buffer.alloc(8)]));
  // NACK: packet 100 and, by the mask 0b101, 102 and 104; then 200 alone.
  const nack = rtcp(1, 205, Buffer.concat([ssrcs, Buffer.from([0, 100, 0, 5, 0, 200, 0, 0])]));
  // REMB of 1.5 Mbit/s: exponent 4, mantissa 93750.
  const remb = rtcp(15, 206, Buffer.concat([ssrcs, Buffer.from('REMB'), Buffer.from([1, (4 << 2) | (93750 >> 16), (93750 >> 8) & 255, 93750 & 255]), Buffer.alloc(4)]));
  // A receiver report with one block that lost 64 of 256.
  const block = Buffer.alloc(24);
  block[4] = 64;
  const rr = rtcp(1, 201, Buffer.concat([Buffer.alloc(4), block]));
  assert.deepEqual(readRtcp(Buffer.concat([rr, pli])), { key: true, nacked: 0, remb: 0, loss: 0.25 });
  assert.equal(readRtcp(fir).key, true);
  assert.deepEqual(readRtcp(Buffer.concat([rtcp(0, 201, Buffer.alloc(4)), nack])), { key: false, nacked: 4, remb: 0, loss: -1 });
  assert.equal(readRtcp(remb).remb, 1500000);
  assert.deepEqual(readRtcp(pli.subarray(0, 6)), { key: false, nacked: 0, remb: 0, loss: -1 }, 'a cut packet is not read');
});

test('the ICE servers are a setting, kept in config.json and handed to each phone', async () => {
  const s = await startService();
  const api = (method, body) => request(s.port, method, '/api/settings/ice', {
    headers: { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' }, body: body && JSON.stringify(body) });
  try {
    assert.deepEqual(JSON.parse((await api('GET')).text), { iceServers: [] });
    const list = [{ urls: 'turn:127.0.0.1:3478', username: 'phone', credential: 'secret' }];
    assert.equal((await api('POST', { iceServers: [{ urls: 'turn:127.0.0.1:3478' }] })).status, 400);
    assert.equal((await api('POST', { iceServers: list })).status, 200);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(s.home, 'config.json'), 'utf8')).iceServers, list);
    const phone = await openPhone(s);
    await until(() => phone.texts.some((m) => m.t === 'hello'));
    assert.deepEqual(phone.texts.find((m) => m.t === 'hello').iceServers, list);
    phone.ws.close();
    assert.doesNotMatch(s.child.output, /secret/, 'no credential in the log');
  } finally {
    await stopService(s);
  }
});

test('an offer the service cannot answer is told so, and the phone socket goes on', async () => {
  const s = await startService();
  try {
    const phone = await openPhone(s);
    const chromiumLike = [[102, 1, '42001f'], [108, 1, '42e01f']];
    phone.send({ t: 'rtc', sdp: offer([[117, 1, '64001f']]) });                    // High alone
    phone.send({ t: 'rtc', sdp: offer(chromiumLike) });  // no ICE credentials nor fingerprint: libdatachannel refuses it
    await until(() => phone.texts.filter((m) => m.t === 'rtc' && m.error).length === 2, 'two refusals');
    phone.send({ t: 'list' });
    await until(() => phone.texts.some((m) => m.t === 'list'), 'the socket still answers');
    phone.ws.close();
  } finally {
    await stopService(s);
  }
});
