'use strict';
// What the service follows: projects, remote viewers, the two settings, and
// the event fan-out to WebSocket clients.
const AWAKE = ['off', 'net', 'screen'];
const CONTROL = ['all', 'phones', 'off'];

class State {
  constructor() {
    this.projects = [{ name: 'demo', status: 'idle' }];
    this.viewers = [];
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

  setViewers(list) {
    this.viewers = list
      .filter((v) => v && typeof v === 'object')
      .map((v) => ({ label: String(v.label ?? '设备'), title: String(v.title ?? '') }));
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
