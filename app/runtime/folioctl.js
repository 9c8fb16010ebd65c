'use strict';
// folioctl: command-line companion of the Vemo service. Reads the token from
// config.json itself, so it never appears on a command line.
const http = require('http');
const path = require('path');
const { parsePort, stateDir, readJson, setConfigKey } = require('./daemon/src/config');

const USAGE = `usage: folioctl status
       folioctl project NAME STATUS       (STATUS: idle, working, needs_you, error, ...)
       folioctl viewers [LABEL TITLE]...  (no pairs: nobody is viewing)
       folioctl awake [off|net|screen]
       folioctl control [all|phones|off]
       folioctl stop-all
       folioctl lan [on|off]              (sets "lanDirect" in config.json: whether phones on this network get in)
       folioctl devices [forget ID]       (the paired phones)`;

const port = parsePort(process.env.LUMARIC_PORT);

function request(method, p, body) {
  const cfg = readJson(path.join(stateDir(), 'config.json'));
  const token = cfg && typeof cfg.token === 'string' ? cfg.token : '';
  const data = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method, timeout: 5000,
      headers: { Authorization: `Bearer ${token}`, ...(data ? { 'Content-Type': 'application/json' } : {}) } }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

async function main(argv) {
  const [cmd, ...rest] = argv;
  let r;
  switch (cmd) {
    case 'status':
      r = await request('GET', '/api/state');
      break;
    case 'project': {
      if (rest.length !== 2) throw new Error(USAGE);
      const cur = JSON.parse((await request('GET', '/api/state')).text || '{}');
      const projects = (cur.projects || []).filter((p) => p.name !== rest[0]).concat([{ name: rest[0], status: rest[1] }]);
      r = await request('POST', '/api/state', { projects });
      break;
    }
    case 'viewers': {
      if (rest.length % 2) throw new Error(USAGE);
      const viewers = [];
      for (let i = 0; i < rest.length; i += 2) viewers.push({ label: rest[i], title: rest[i + 1] });
      r = await request('POST', '/api/state', { viewers });
      break;
    }
    case 'awake':
    case 'control':
      r = rest.length ? await request('POST', `/api/settings/${cmd}`, { mode: rest[0] }) : await request('GET', `/api/settings/${cmd}`);
      break;
    case 'lan': {
      // Works without a running service: it only writes config.json.
      if (rest.length !== 1 || !['on', 'off'].includes(rest[0])) throw new Error(USAGE);
      setConfigKey(stateDir(), 'lanDirect', rest[0] === 'on');
      process.stdout.write(`lanDirect: ${rest[0] === 'on'} (the service listens ${rest[0] === 'on' ? 'on every address' : 'on this computer only'} from its next start)\n`);
      return 0;
    }
    case 'devices':
      if (rest.length === 0) r = await request('GET', '/api/devices');
      else if (rest.length === 2 && rest[0] === 'forget') r = await request('POST', '/api/devices/forget', { id: rest[1] });
      else throw new Error(USAGE);
      break;
    case 'stop-all':
      r = await request('POST', '/api/live/stop-all');
      break;
    default:
      throw new Error(USAGE);
  }
  if (r.status === 401) throw new Error('folioctl: the service refused the token in config.json');
  process.stdout.write(r.text + '\n');
  return r.status >= 200 && r.status < 300 ? 0 : 1;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (e) => {
  process.stderr.write((e.code === 'ECONNREFUSED' ? `folioctl: no service on 127.0.0.1:${port}` : e.message) + '\n');
  process.exit(2);
});
