'use strict';
// Where the service listens and keeps its state, and the token in config.json.
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const DEFAULT_PORT = 7788;

// LUMARIC_PORT counts only as a decimal integer 1..65535 written with digits
// alone (no sign, no spaces); anything else means the default. `warn` gets one
// line when a value was given and set aside.
function parsePort(value, warn = () => {}) {
  if (value === undefined) return DEFAULT_PORT;
  const n = /^[0-9]{1,5}$/.test(value) ? Number(value) : NaN;
  if (n >= 1 && n <= 65535) return n;
  warn(`LUMARIC_PORT ${JSON.stringify(value)} is not a port number 1..65535; using ${DEFAULT_PORT}`);
  return DEFAULT_PORT;
}

function stateDir() {
  const v = process.env.LUMARIC_HOME;
  return v !== undefined ? path.resolve(v) : path.join(os.homedir(), '.iphone-lumaric');
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    return e.code === 'ENOENT' ? undefined : null;  // null: present but unusable
  }
}

function writeConfig(file, cfg) {
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(cfg, null, 2) + '\n', { mode: 0o600 });
  fs.chmodSync(tmp, 0o600);
  fs.renameSync(tmp, file);
}

// Sets one key of config.json, keeping the others (and making a token when there is none).
function setConfigKey(dir, key, value) {
  ensureToken(dir);
  const file = path.join(dir, 'config.json');
  writeConfig(file, { ...readJson(file), [key]: value });
}

// Returns the token, creating config.json (mode 0600) when it has none.
function ensureToken(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const file = path.join(dir, 'config.json');
  let cfg = readJson(file);
  if (cfg && typeof cfg === 'object' && !Array.isArray(cfg) && typeof cfg.token === 'string' && cfg.token.length >= 16) {
    return cfg.token;
  }
  if (cfg === null) {
    // Keep an unreadable file for the user instead of overwriting it.
    fs.renameSync(file, `${file}.broken-${Date.now()}`);
    cfg = undefined;
  }
  const base = cfg && typeof cfg === 'object' && !Array.isArray(cfg) ? cfg : {};
  const next = { ...base, token: crypto.randomBytes(24).toString('base64url') };
  writeConfig(file, next);
  return next.token;
}

// STUN and TURN servers for the phones' peer connections, as config.json's
// "iceServers" keeps them: RTCPeerConnection's own form, a list of
// { urls, username, credential }. A list that is not of that form gives
// undefined; at most MAX_ICE servers and MAX_ICE_URLS URLs each.
const MAX_ICE = 8;
const MAX_ICE_URLS = 4;
const ICE_URL = /^(stun|stuns|turn|turns):[^\s]{1,250}$/;
function checkIceServers(list) {
  if (!Array.isArray(list) || list.length > MAX_ICE) return undefined;
  const out = [];
  for (const s of list) {
    if (!s || typeof s !== 'object' || Array.isArray(s)) return undefined;
    const urls = typeof s.urls === 'string' ? [s.urls] : s.urls;
    if (!Array.isArray(urls) || !urls.length || urls.length > MAX_ICE_URLS || !urls.every((u) => typeof u === 'string' && ICE_URL.test(u))) return undefined;
    const entry = { urls: typeof s.urls === 'string' ? s.urls : urls };
    for (const key of ['username', 'credential']) {
      if (s[key] === undefined) continue;
      if (typeof s[key] !== 'string' || s[key].length > 512) return undefined;
      entry[key] = s[key];
    }
    // A TURN server without both is refused by the browser's RTCPeerConnection.
    if (urls.some((u) => u.startsWith('turn')) && (entry.username === undefined || entry.credential === undefined)) return undefined;
    out.push(entry);
  }
  return out;
}

// The "iceServers" of config.json, or none when it has no usable list.
function readIceServers(dir) {
  const cfg = readJson(path.join(dir, 'config.json'));
  return (cfg && checkIceServers(cfg.iceServers)) || [];
}

// Where the service listens: LUMARIC_BIND when it is set, else every address
// when config.json says "lanDirect": true (phones on this network come in),
// else this computer only.
function listenAddress(dir, bind = process.env.LUMARIC_BIND) {
  if (bind !== undefined) return bind;
  const cfg = readJson(path.join(dir, 'config.json'));
  return cfg && cfg.lanDirect === true ? '0.0.0.0' : '127.0.0.1';
}

module.exports = { DEFAULT_PORT, parsePort, stateDir, ensureToken, readJson, setConfigKey, checkIceServers, readIceServers,
  listenAddress };
