'use strict';
// ESLint over the service, the phone page and their tests (CTest app_lint).
// Installs ESLint from the lock file beside this script into DIR (once per
// lock file), then lints from the top of the source tree.
//   node tests/app/lint/run.js DIR
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const top = path.join(here, '..', '..', '..');
const dir = path.resolve(process.argv[2] || path.join(top, 'build', 'tests', 'app', 'lint'));
const TARGETS = ['app/runtime', 'tests/app/service', 'tests/app/page', 'tests/app/lint', 'bench/service'];

fs.mkdirSync(dir, { recursive: true });
const lock = fs.readFileSync(path.join(here, 'package-lock.json'), 'utf8');
const stamp = path.join(dir, 'installed-lock.json');
const installed = fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === lock && fs.existsSync(path.join(dir, 'node_modules', 'eslint'));
if (!installed) {
  for (const f of ['package.json', 'package-lock.json']) fs.copyFileSync(path.join(here, f), path.join(dir, f));
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: dir, stdio: 'inherit', timeout: 240000 });
  fs.writeFileSync(stamp, lock);
}
// The configuration sits beside the modules it imports; with --config, its
// paths are relative to the working directory.
fs.copyFileSync(path.join(here, 'eslint.config.mjs'), path.join(dir, 'eslint.config.mjs'));
try {
  execFileSync(process.execPath, [path.join(dir, 'node_modules', 'eslint', 'bin', 'eslint.js'), '--max-warnings', '0',
    '--config', path.join(dir, 'eslint.config.mjs'), ...TARGETS.filter((t) => fs.existsSync(path.join(top, t)))],
  { cwd: top, stdio: 'inherit' });
} catch (e) {
  process.exit(typeof e.status === 'number' ? e.status : 1);
}
