'use strict';
// Phone slots held by phones that went quiet: with all eight taken, one
// without a session that has sent nothing for a while makes room for a new
// phone; phones that watch something keep theirs. (In a file of its own:
// it waits for the quiet time, beside the other files.)
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { FAKE_HELPER, until, startService, stopService, openPhone } = require('./support');

test('a quiet phone without a session gives its slot to a new one; watching phones keep theirs', async () => {
  const s = await startService({ env: { LUMARIC_HELPER: FAKE_HELPER, FAKE_RECORD_BYTES: '100' } });
  try {
    const phones = [];
    for (let i = 0; i < 8; i++) {
      const p = await openPhone(s);
      p.code = null;
      p.ws.on('close', (c) => { p.code = c; });
      phones.push(p);
    }
    const [quiet, ...watching] = phones;
    for (const p of watching) p.send({ t: 'watch', kind: 'display', fps: 5 });
    await until(() => watching.every((p) => p.texts.some((m) => m.t === 'started')), 'seven sessions');
    await assert.rejects(openPhone(s), /503/, 'all eight slots taken');
    // The quiet time is 15 s; the watching phones stay quiet as well.
    await new Promise((r) => setTimeout(r, 15500));
    const ninth = await openPhone(s);
    await until(() => quiet.code !== null, 'the quiet one closed');
    assert.equal(quiet.code, 1001);
    assert.ok(watching.every((p) => p.code === null), 'watching phones stay');
    await assert.rejects(openPhone(s), /503/, 'and there is no other quiet one');
    for (const p of [ninth, ...watching]) p.ws.close();
  } finally {
    await stopService(s);
  }
});
