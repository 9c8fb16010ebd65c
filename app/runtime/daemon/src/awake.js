'use strict';
// What the "awake" setting keeps awake, on Linux:
//   "off"    nothing of its own (a streaming helper still keeps the display
//            awake while someone watches);
//   "net"    the computer does not suspend, so a phone can reach it: a
//            logind sleep inhibitor held by `systemd-inhibit`;
//   "screen" as "net", and the screen stays on and unlocked: the inhibitor
//            also covers idle, and the helper's `wake` declares user activity
//            every 30 s (which resets the X idle timer, so neither the screen
//            saver nor the locker starts).
const { spawn } = require('child_process');
const { runOnce } = require('./helper');

const WAKE_EVERY_MS = 30000;

class Awake {
  constructor({ log, helperPath }) {
    this.log = log;
    this.helperPath = helperPath;
    this.mode = 'off';
    this.inhibitor = null;
    this.timer = null;
  }

  apply(mode) {
    if (mode === this.mode) return;
    this.mode = mode;
    this.release();
    if (mode === 'off') return;
    this.inhibit(mode === 'screen' ? 'sleep:idle' : 'sleep');
    if (mode === 'screen') {
      this.wake();
      this.timer = setInterval(() => this.wake(), WAKE_EVERY_MS);
      this.timer.unref();
    }
  }

  inhibit(what) {
    // The inhibitor lives as long as its `cat` reads our pipe: it ends with us, however we end.
    let child;
    try {
      child = spawn('systemd-inhibit', [`--what=${what}`, '--who=Vemo', '--why=远程查看需要这台电脑保持唤醒', '--mode=block', 'cat'],
        { stdio: ['pipe', 'ignore', 'pipe'] });
    } catch (e) {
      this.log(`awake: cannot hold a ${what} inhibitor (${e.code || e.message})`);
      return;
    }
    let err = '';
    child.stderr.on('data', (c) => { if (err.length < 500) err += c; });
    child.on('error', (e) => { err = e.code || e.message; });
    child.on('close', (status) => {
      if (this.inhibitor === child) {
        this.inhibitor = null;
        this.log(`awake: the ${what} inhibitor ended (${err.trim().split('\n')[0] || `status ${status}`})`);
      }
    });
    child.stdin.on('error', () => {});
    this.inhibitor = child;
  }

  async wake() {
    const r = await runOnce(['wake'], { path: this.helperPath });
    if (r.error) this.log(`awake: wake failed (${r.error})`);
  }

  release() {
    clearInterval(this.timer);
    this.timer = null;
    const c = this.inhibitor;
    this.inhibitor = null;
    if (c) { c.stdin.end(); c.kill('SIGTERM'); }
  }
}

module.exports = { Awake };
