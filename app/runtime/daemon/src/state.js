'use strict';
// What the service follows: projects, remote viewers, the two settings, and
// the event fan-out to WebSocket clients. The settings are kept in
// settings.json in the state directory and read at start.
const fs = require('fs');
const path = require('path');

const AWAKE = ['off', 'net', 'screen'];
const CONTROL = ['all', 'phones', 'off'];

const DEFAULTS = { awake: 'net', control: 'all' };

// The settings file's words that are still mode words; the rest take their defaults.
function loadSettings(file) {
  let saved;
  try { saved = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { saved = {}; }
  const ok = (name, list) => (saved && list.includes(saved[name]) ? saved[name] : DEFAULTS[name]);
  return { awake: ok('awake', AWAKE), control: ok('control', CONTROL) };
}

class State {
  // dir: the state directory (settings.json); none keeps the settings in memory only.
  constructor(dir) {
    this.projects = [{ name: 'demo', status: 'idle' }];
    this.viewers = [];
    this.manualViewers = [];  // set through the API, for driving the tray by hand
    this.liveViewers = [];    // one per streaming session
    this.file = dir ? path.join(dir, 'settings.json') : undefined;
    this.settings = this.file ? loadSettings(this.file) : { ...DEFAULTS };
    this.listeners = new Set();
  }

  overall() {
    const words = this.projects.map((p) => p.status);
    if (words.includes('needs_you')) return 'needs_you';
    if (words.includes('working')) return 'working';
    return 'idle';
  }

  hello(version) {
    return { t: 'hello', boot: { version, projects: this.projects.map((p) => ({ ...p })) } };
  }

  emit(event) {
    for (const fn of this.listeners) fn(event);
  }

  setProjects(list) {
    this.projects = list
      .filter((p) => p && typeof p === 'object')
      .map((p, i) => ({ name: typeof p.name === 'string' ? p.name : `project-${i + 1}`, status: String(p.status ?? 'idle') }));
    this.emit({ t: 'status', status: this.overall() });
  }

  setManualViewers(list) {
    this.manualViewers = list
      .filter((v) => v && typeof v === 'object')
      .map((v) => ({ label: String(v.label ?? '设备'), title: String(v.title ?? '') }));
    this.updateViewers(true);
  }

  // The live sessions' viewers; an event only when the list changed, or always with `force`.
  setLive(list, force = false) {
    this.liveViewers = list.map((v) => ({ label: v.label, title: v.title }));
    this.updateViewers(force);
  }

  // Stop-all: the entries set by hand go, and the list is sent even when it was empty.
  endViewing(live) {
    this.manualViewers = [];
    this.setLive(live, true);
  }

  updateViewers(force) {
    const next = this.manualViewers.concat(this.liveViewers);
    if (!force && JSON.stringify(next) === JSON.stringify(this.viewers)) return;
    this.viewers = next;
    this.emit({ t: 'viewers', list: this.viewers });
  }

  setSetting(name, mode) {
    const allowed = name === 'awake' ? AWAKE : CONTROL;
    if (!allowed.includes(mode)) return false;
    this.settings[name] = mode;
    return true;
  }

  // Written whole to a private temporary file, then renamed over the old one;
  // a failure is thrown (the settings hold in memory all the same).
  save() {
    if (!this.file) return;
    const tmp = `${this.file}.${process.pid}.tmp`;
    fs.writeFileSync(tmp, JSON.stringify(this.settings) + '\n', { mode: 0o600 });
    fs.renameSync(tmp, this.file);
  }
}

module.exports = { State, AWAKE, CONTROL };
