#!/usr/bin/env node
'use strict';
// A stand-in for lumaric-helper in the relay tests. It speaks the helper's
// protocol in small: one-shot answers, frame records on standard output, "@"
// lines on standard error, commands on standard input, and the exit statuses.
// Everything it receives is appended as JSON lines to $FAKE_HELPER_LOG.
// Window ids: 404 fails to start (status 3), 502 stops after two records
// (status 2); any other id streams records of $FAKE_RECORD_BYTES payload bytes
// (default 1000) whose first payload bytes are a sequence number.
// Misbehaviour on demand, for the fault tests and bench/service/attacks.js:
//   FAKE_WINDOWS       the text `windows` answers, as given
//   FAKE_DRAG_MS       a "drag" line stops the reading of standard input this long
//   FAKE_EVENTS        sessions write "@focus" lines of about this many bytes, without pause
//   FAKE_FIRST_RECORD  a session starts with a record header announcing this many payload bytes
//   FAKE_GARBAGE       a session writes random bytes instead of records
//   FAKE_LINGER_MS     a session ends this long after the end of its input
//   FAKE_ICON_MS       appicon takes this long
const fs = require('fs');

const args = process.argv.slice(2);
const logFile = process.env.FAKE_HELPER_LOG;
const note = (obj) => { if (logFile) fs.appendFileSync(logFile, JSON.stringify({ pid: process.pid, ...obj }) + '\n'); };
note({ args });

const answers = {
  windows: [{ id: 42, owner: 'Editor', name: 'notes.txt', layer: 0, pid: 501, bundle: 'org.example.Editor', x: 10, y: 10, w: 800, h: 600 }],
  displays: [{ id: 1, x: 0, y: 0, w: 1280, h: 720, scale: 1, main: true }],
  wake: { displays: 1, locked: false },
};
const env = process.env;

function record(kind, seq, size) {
  const payload = Buffer.alloc(size);
  payload.writeUInt32BE(seq, 0);
  const h = Buffer.alloc(17);
  h.writeUInt32BE(size, 0);
  h[4] = kind;
  h.writeUInt16BE(640, 5);
  h.writeUInt16BE(360, 7);
  h.writeUInt16BE(65535, 13);
  h.writeUInt16BE(65535, 15);
  return Buffer.concat([h, payload]);
}

function session(kind, id, fps) {
  if (kind === 'stream' && id === '404') {
    process.stderr.write('start failed: window not found\n');
    setTimeout(() => process.exit(3), 20);
    return;
  }
  const size = Number(process.env.FAKE_RECORD_BYTES || 1000);
  let seq = 0;
  let paused = false;
  let codec = 'jpeg';
  let key = true;
  process.stderr.write('some library chatter\n@cursor 0.50000 0.25000\n');
  if (env.FAKE_FIRST_RECORD) process.stdout.write(record(0, 0, Number(env.FAKE_FIRST_RECORD)));
  if (env.FAKE_GARBAGE) {
    let n = 0;
    const junk = () => { process.stdout.write(require('crypto').randomBytes(4096)); if (++n < 64) setTimeout(junk, 5); };
    junk();
  }
  if (env.FAKE_EVENTS) {
    // As fast as the reader takes them: the real helper's writes block when the pipe is full.
    const line = `@focus {"id":1,"text":false,"pad":"${'x'.repeat(Number(env.FAKE_EVENTS))}"}\n`;
    const flood = () => {
      while (process.stderr.write(line));
      process.stderr.once('drain', flood);
    };
    flood();
  }
  const tick = () => {
    if (paused) return;
    const k = codec === 'jpeg' ? 0 : key ? 2 : 1;
    key = false;
    process.stdout.write(record(k, ++seq, size));
    note({ wrote: seq, kind: k });
    if (kind === 'stream' && id === '502' && seq === 2) {
      process.stderr.write('stopped: the window was closed\n');
      process.exit(2);
    }
  };
  const timer = setInterval(tick, 1000 / fps);
  let pending = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (c) => {
    pending += c;
    let i;
    while ((i = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, i);
      pending = pending.slice(i + 1);
      note({ stdin: line.length > 2000 ? `${line.slice(0, 2000)}...` : line });
      let m;
      try { m = JSON.parse(line); } catch { continue; }
      if (m.type === 'drag' && env.FAKE_DRAG_MS) {
        // The real helper's drag takes 120 ms on the reading thread.
        process.stdin.pause();
        setTimeout(() => process.stdin.resume(), Number(env.FAKE_DRAG_MS));
      }
      if (m.type === 'flow' && !process.env.FAKE_IGNORE_FLOW) paused = m.pause === true;
      if (m.type === 'codec') { codec = m.v === 'h264' ? 'h264' : 'jpeg'; key = true; }
      if (m.type === 'keyframe') key = true;
      if (m.type === 'fit') process.stderr.write('@fit {"ok":true,"w":440,"h":800}\n');
    }
  });
  process.stdin.on('end', () => {
    note({ eof: true });
    clearInterval(timer);
    setTimeout(() => process.exit(0), Number(env.FAKE_LINGER_MS || 0));
  });
  process.on('SIGTERM', () => {
    note({ signal: 'SIGTERM' });
    if (kind === 'stream') process.exit(0);
    process.removeAllListeners('SIGTERM');
    process.kill(process.pid, 'SIGTERM');
  });
}

const [cmd, a1, a2, a3] = args;
if (cmd === 'windows' && env.FAKE_WINDOWS !== undefined) {
  process.stdout.write(env.FAKE_WINDOWS + '\n');
} else if (answers[cmd]) {
  process.stdout.write(JSON.stringify(answers[cmd]) + '\n');
} else if (cmd === 'appicon' && env.FAKE_ICON_MS) {
  setTimeout(() => process.stdout.write('{"error":"no icon"}\n'), Number(env.FAKE_ICON_MS));
} else if (cmd === 'appicon') {
  // A 1 x 1 PNG.
  fs.writeFileSync(a2, Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
    + '1f15c4890000000d49444154789c6360f80f0000010100005f0c2b8a0000000049454e44ae426082', 'hex'));
  note({ icon: a1, size: a3 });
  process.stdout.write('{"ok":true}\n');
} else if (cmd === 'regions') {
  process.stderr.write('regions: not available in this build\n');
  process.exitCode = 1;
} else if (cmd === 'stream' || cmd === 'display') {
  session(cmd, a1, Math.min(240, Math.max(1, Number(a2) || 30)));
} else {
  process.stderr.write('usage: lumaric-helper ...\n');
  process.exitCode = 1;
}
