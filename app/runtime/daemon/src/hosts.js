'use strict';
// Which names a request may carry in its Host and Origin headers. A browser
// tricked into sending a request here under a foreign name (DNS rebinding)
// names that foreign host, so only the loopback names, and in LAN mode the
// machine's own addresses, are taken, each with the port.
const os = require('os');

const LOOPBACK_BINDS = new Set(['127.0.0.1', '::1', 'localhost']);

function isLoopbackBind(bind) {
  return LOOPBACK_BINDS.has(bind) || bind.startsWith('127.');
}

function hostName(address) {
  return address.includes(':') ? `[${address}]` : address;
}

// The addresses of this machine's network interfaces, loopback excluded.
function lanAddresses() {
  const out = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) {
      if (a.internal) continue;
      // Link-local IPv6 carries a zone that no browser puts in a Host header.
      if (a.family === 'IPv6' && a.address.toLowerCase().startsWith('fe80:')) continue;
      out.push(a.address);
    }
  }
  return out;
}

class HostCheck {
  constructor(port, bind, { interfaces = lanAddresses, refreshMs = 5000 } = {}) {
    this.port = port;
    this.lan = !isLoopbackBind(bind);
    this.bind = bind;
    this.interfaces = interfaces;
    this.refreshMs = refreshMs;
    this.names = null;
    this.at = 0;
  }

  allowedNames() {
    const now = Date.now();
    if (this.names && now - this.at < this.refreshMs) return this.names;
    const names = new Set(['127.0.0.1', 'localhost', '[::1]']);
    if (this.lan) {
      // Addresses come and go with the network, so they are read again now and then.
      for (const a of this.interfaces()) names.add(hostName(a).toLowerCase());
      if (this.bind !== '0.0.0.0' && this.bind !== '::' && this.bind !== '') names.add(hostName(this.bind).toLowerCase());
    }
    this.names = names;
    this.at = now;
    return names;
  }

  // A Host header value ("name:port", or "name" alone for port 80).
  allows(host) {
    if (typeof host !== 'string' || host.length > 300) return false;
    const h = host.toLowerCase();
    const m = /^(\[[0-9a-f:.]+\]|[^:[\]]+)(?::([0-9]{1,5}))?$/.exec(h);
    if (!m) return false;
    const port = m[2] === undefined ? 80 : Number(m[2]);
    return port === this.port && this.allowedNames().has(m[1]);
  }

  // An Origin header value: our own scheme, an allowed host, and the same host the request names.
  allowsOrigin(origin, host) {
    if (typeof origin !== 'string' || origin.length > 300) return false;
    let u;
    try { u = new URL(origin); } catch { return false; }
    if (u.protocol !== 'http:' || u.origin !== origin) return false;
    const h = u.port === '' ? `${u.hostname}:80` : u.host;
    const given = typeof host === 'string' && /:[0-9]+$/.test(host) ? host : `${host}:80`;
    return h.toLowerCase() === given.toLowerCase() && this.allows(h);
  }
}

module.exports = { HostCheck, isLoopbackBind, lanAddresses };
