'use strict';
// What the service follows: projects, remote viewers, the two settings, and
// the event fan-out to WebSocket clients.
const AWAKE = ['off', 'net', 'screen'];
const CONTROL = ['all', 'phones', 'off'];

class State {
  constructor() {
    this.projects = [{ name: 'demo', status: 'idle' }];
    this.viewers = [];
    this.manualViewers = [];  // set through the API, for driving the tray by hand
    this.liveViewers = [];    // one per streaming session
    this.settings = { awake: 'net', control: 'all' };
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
}

module.exports = { State, AWAKE, CONTROL };
