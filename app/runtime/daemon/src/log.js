'use strict';
// The service's log: one line per event on standard output (which the app
// appends to daemon.log), at most RATE lines a second on average. Lines past
// that are counted, and the count is written once lines may pass again.
const { Bucket } = require('./limits');

const RATE = 10;
const BURST = 200;
const MAX_LINE = 500;

function makeLog({ write = (s) => process.stdout.write(s), rate = RATE, burst = BURST, now = () => Date.now() } = {}) {
  const bucket = new Bucket(rate, burst, now());
  let suppressed = 0;
  let timer = null;
  const stamp = () => new Date(now()).toISOString();

  function flushCount() {
    timer = null;
    if (!suppressed) return;
    if (!bucket.take(now())) { timer = setTimeout(flushCount, 1000); timer.unref(); return; }
    write(`${stamp()} (${suppressed} log lines suppressed)\n`);
    suppressed = 0;
  }

  function log(...parts) {
    if (!bucket.take(now())) {
      suppressed++;
      if (!timer) { timer = setTimeout(flushCount, 1000); timer.unref(); }
      return;
    }
    if (suppressed) {
      clearTimeout(timer);
      timer = null;
      write(`${stamp()} (${suppressed} log lines suppressed)\n`);
      suppressed = 0;
    }
    let text = parts.map(String).join(' ').replace(/[\r\n]+/g, ' ');
    if (text.length > MAX_LINE) text = `${text.slice(0, MAX_LINE)}…`;
    write(`${stamp()} ${text}\n`);
  }
  return log;
}

module.exports = { makeLog };
