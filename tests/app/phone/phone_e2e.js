'use strict';
// A phone (chromium with a phone viewport and touch) pairs, picks a window,
// watches and operates it, zooms into the display, and is stopped from the
// computer. Run by phone_e2e.py, which starts the desktop and the service.
const fs = require('fs');
const path = require('path');
const WebSocket = require(path.join(process.env.VEMO_RUNTIME_MODULES || '', 'ws'));
const { base, token, launch, api, colourAt, near, pagePoint, rowPoint, until, frames } = require('./phone_lib');

const artifacts = process.env.VEMO_ARTIFACTS;
const board = () => fs.readFileSync(process.env.VEMO_BOARD, 'utf8').split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
let step = 0;
const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `phone-${String(++step).padStart(2, '0')}-${name}.png`) });

function check(ok, what) {
  if (!ok) throw new Error(`check failed: ${what}`);
  console.log(`ok: ${what}`);
}

async function pick(page, title) {
  if (await page.$eval('#picker', (e) => e.hidden)) await page.tap('#back');
  await until(() => page.evaluate((t) => [...document.querySelectorAll('.list .name')].some((n) => n.textContent.startsWith(t)), title), `${title} listed`);
  const before = await page.$$eval('.list button', (bs) => bs.length);
  check(before > 0, `picker lists ${title}`);
  // The list is drawn again when a fresh answer comes, which can swallow a tap: tapped again then.
  for (let i = 0; i < 3; i++) {
    const at = await rowPoint(page, title);
    await page.touchscreen.tap(at.x, at.y);
    if (await until(() => page.$eval('#title', (t, want) => t.textContent.startsWith(want), title), 'picked', 2000).catch(() => false)) break;
  }
  await until(async () => (await frames(page)) >= 1, `pictures of ${title}`);
}

async function main() {
  const events = [];
  const ev = new WebSocket(`ws://127.0.0.1:${new URL(base).port}/ws?since=999999999`, { headers: { Authorization: `Bearer ${token()}` } });
  ev.on('message', (m) => events.push(JSON.parse(String(m))));
  const { browser, page } = await launch();
  try {
    await page.goto(`${base}/`);
    const unpaired = await page.$eval('body', (b) => b.innerText);
    check(unpaired.includes('用手机相机扫码，在浏览器中打开') && unpaired.includes('托盘菜单'), 'the unpaired page says what the pairing window shows');
    await shot(page, 'unpaired');

    await page.goto(`${base}/pair?t=${encodeURIComponent(token())}`);
    check(new URL(page.url()).pathname === '/' && !page.url().includes('t='), 'pairing lands on the page without the token in its address');
    await until(() => page.$('.list button'), 'picker');
    const visible = (sel) => page.$eval(sel, (e) => e.getClientRects().length > 0);
    check(!(await visible('#tools')) && !(await visible('#back')), 'the picker shows no viewing tools');
    await shot(page, 'picker');

    // 1. The orange window: its colour fills the picture.
    await pick(page, 'orange fixture');
    await until(async () => near(await colourAt(page, 0.5, 0.5), 'ff8800'), 'orange in the canvas');
    check((await visible('#fitBtn')) && !(await visible('#scaleBtn')) && !(await visible('#picker')), 'a window gets fit, not the resolution button');
    check(true, 'the orange window shows in the canvas');
    await until(() => events.some((e) => e.t === 'viewers' && e.list.some((v) => v.label === 'iPhone' && v.title === 'orange fixture')), 'viewer listed');
    check(true, 'the viewer list names the phone and the window');
    await shot(page, 'orange');

    // 2. The board: tap its button, the desktop reacts, the new picture arrives.
    await pick(page, 'phone board');
    await until(async () => near(await colourAt(page, 0.05, 0.2), '2a9d8f'), 'board colour');
    console.log(`pictures by: ${await page.$eval('#screen', (c) => c.dataset.transport)}`);
    await shot(page, 'board');
    const button = await pagePoint(page, 0.5, 0.45);
    await page.touchscreen.tap(button.x, button.y);
    await until(() => board().some((e) => e.clicked === 1), 'the button saw the tap');
    check(true, 'a tap on the page clicks the button on the desktop');
    await until(async () => near(await colourAt(page, 0.05, 0.2), 'c0392b'), 'the new colour in the canvas');
    check(true, 'the new picture arrives');
    await shot(page, 'tapped');

    // Long press: a right click; two fingers moving down (close together, as
    // fingers jitter): the wheel scrolls up.
    const bg = await pagePoint(page, 0.06, 0.5);
    const cdp = await page.createCDPSession();
    const touches = (type, pts) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: pts.map(([x, y], i) => ({ x, y, id: i + 1 })) });
    const known = board().length;
    const since = () => board().slice(known);
    await touches('touchStart', [[bg.x, bg.y]]);
    await new Promise((r) => setTimeout(r, 800));
    await touches('touchEnd', []);
    await until(() => since().some((e) => e.press === 3), 'a right click from a long press');
    check(!since().some((e) => e.press === 1), 'a long press is a right click and no left click');
    await touches('touchStart', [[bg.x, bg.y - 60], [bg.x + 10, bg.y - 60]]);
    for (let dy = 0; dy <= 120; dy += 10) await touches('touchMove', [[bg.x, bg.y - 60 + dy], [bg.x + 11.5, bg.y - 60 + dy]]);
    await touches('touchEnd', []);
    await until(() => since().some((e) => e.scroll === 'up'), 'a scroll from two fingers');
    check(!since().some((e) => e.scroll === 'down' || e.press === 1), 'two fingers moving down scroll up (content follows the fingers), with no click');

    // 3. Text through the page's keyboard into the entry.
    const entry = await pagePoint(page, 0.5, 0.8);
    await page.touchscreen.tap(entry.x, entry.y);
    await page.tap('#kbdBtn');
    await until(() => page.$eval('#keys', (k) => !k.hidden), 'keyboard');
    await page.focus('#kbd');
    await page.keyboard.type('hello ');
    await page.keyboard.sendCharacter('你好');
    await until(() => board().some((e) => e.text === 'hello 你好'), 'the entry got the text', 20000);
    check(true, 'text typed on the page reaches the entry');
    await page.tap('#kbd');
    await page.keyboard.press('Backspace');
    await until(() => board().some((e) => e.text === 'hello 你'), 'Backspace reached the entry');
    check(true, 'special keys go out as keys');
    await shot(page, 'typed');
    await page.tap('#kbdBtn');

    // 3b to 3d run on the X desktop: the terminal, the clipboard owner and
    // the popup menu are X11 clients (the sway run has no XWayland).
    if (process.env.VEMO_SHELL_DIR) {
      // 3b. A terminal: typed text runs as a shell command, and Ctrl (latched
      // on the page) with "c" interrupts what runs.
      const shell = (f) => fs.existsSync(path.join(process.env.VEMO_SHELL_DIR, f));
      await pick(page, 'phone xterm');
      const term = await pagePoint(page, 0.5, 0.5);
      await page.touchscreen.tap(term.x, term.y);
      await page.tap('#kbdBtn');
      await until(() => page.$eval('#keys', (k) => !k.hidden), 'keyboard');
      const typeLine = async (line) => { await page.focus('#kbd'); await page.keyboard.type(line); await page.tap('#keys [data-key="Enter"]'); };
      await typeLine('touch typed-1');
      await until(() => shell('typed-1'), 'the shell ran the typed command', 10000);
      check(true, 'text typed into a terminal runs as a shell command');
      await typeLine('sleep 30; touch slept');
      await new Promise((r) => setTimeout(r, 500));
      await page.tap('#keys [data-mod="ctrl"]');
      check(await page.$eval('#keys [data-mod="ctrl"]', (b) => b.classList.contains('latched') && b.getAttribute('aria-pressed') === 'true'),
        'Ctrl shows as latched');
      await page.focus('#kbd');
      await page.keyboard.type('c');
      check(await page.$eval('#keys [data-mod="ctrl"]', (b) => !b.classList.contains('latched')), 'the latch ends with the key');
      await typeLine('touch after-ctrl-c');
      await until(() => shell('after-ctrl-c'), 'the shell free again', 10000);
      check(!shell('slept'), 'Ctrl-C from the page interrupts the running command');
      await shot(page, 'terminal');

      // 3c. The desktop's clipboard to the phone, with a copy button.
      // xclip in the foreground owns the clipboard until it is stopped (by its pid).
      const owner = require('child_process').spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
      owner.stdin.end('from the desktop 剪贴板');
      await new Promise((r) => setTimeout(r, 300));
      await page.tap('#clipBtn');
      await until(() => page.$eval('#clip', (c) => !c.hidden), 'the clipboard shown');
      const clip = await page.$eval('#clipText', (t) => t.value);
      check(clip === 'from the desktop 剪贴板', `the desktop clipboard text reaches the phone (${JSON.stringify(clip)})`);
      await page.tap('#clipCopy');
      await until(() => page.$eval('#status', (s) => s.textContent === '已复制到手机'), 'copied');
      check(true, 'its copy button copies it on the phone');
      owner.kill();
      await page.tap('#clipClose');
      await page.tap('#kbdBtn');

      // 3d. A popup menu in a window stream: it shows in the picture, and a tap on it picks its item.
      await pick(page, 'phone menu');
      await until(async () => near(await colourAt(page, 0.5, 0.5), 'f1c40f'), 'the menu window in the canvas');
      const menuAt = await pagePoint(page, 0.3, 0.3);
      await page.touchscreen.tap(menuAt.x, menuAt.y);
      // The item: from the pointer to the right and down (160 x 60 desktop pixels at least); away from the pointer drawn.
      const inside = (du, dv) => colourAt(page, 0.3 + du, 0.3 + dv);
      await until(async () => near(await inside(0.25, 0.03), '8e44ad'), 'the popup menu in the window picture');
      check(true, 'a popup menu shows in the window stream');
      await shot(page, 'menu');
      const itemAt = await pagePoint(page, 0.4, 0.37);
      await page.touchscreen.tap(itemAt.x, itemAt.y);
      const menuLog = () => fs.readFileSync(process.env.VEMO_MENU, 'utf8');
      await until(() => menuLog().includes('"menu": "Pick me"'), 'the menu item picked', 10000);
      check(true, 'a tap on the popup picks its item');
      await until(async () => near(await inside(0.25, 0.03), 'f1c40f'), 'the menu gone from the picture');
      check(true, 'the picture loses the popup once it closes');
      // A dialog (transient for the window) on top of it: shown in the window's picture, and a tap reaches it.
      const press = await pagePoint(page, 0.15, 0.8);
      const cdpMenu = await page.createCDPSession();
      const touchAt = (type) => cdpMenu.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: press.x, y: press.y, id: 1 }] });
      await touchAt('touchStart');
      await new Promise((r) => setTimeout(r, 800));
      await touchAt('touchEnd');
      await until(async () => near(await colourAt(page, 0.5, 0.5), '27ae60'), 'the dialog in the window picture');
      check(true, 'a dialog of the window shows in its stream');
      const dialogAt = await pagePoint(page, 0.5, 0.5);
      await page.touchscreen.tap(dialogAt.x, dialogAt.y);
      await until(() => menuLog().includes('"dialog": "pressed"'), 'the dialog clicked', 10000);
      check(true, 'a tap on the dialog reaches it');
    }

    // 4. The display, pinched: the desktop sends only the viewed part.
    await pick(page, '显示器 1');
    const c = await pagePoint(page, 0.5, 0.5);
    const touch = (type, d) => cdp.send('Input.dispatchTouchEvent', { type,
      touchPoints: type === 'touchEnd' ? [] : [{ x: c.x - d, y: c.y, id: 1 }, { x: c.x + d, y: c.y, id: 2 }] });
    await touch('touchStart', 20);
    for (let d = 25; d <= 120; d += 5) { await touch('touchMove', d); await new Promise((r) => setTimeout(r, 16)); }
    await touch('touchEnd', 120);
    const rect = await until(async () => {
      const r = (await page.$eval('#screen', (el) => el.dataset.rect)).split(',').map(Number);
      return r[2] < 0.5 && r[3] < 0.5 ? r : null;
    }, 'a cropped picture');
    check(true, `pinching gives a cropped view from the desktop (${rect.join(', ')})`);
    await shot(page, 'pinched');

    // 5. Stop-all from the computer ends the session and empties the viewers.
    check((await api('POST', '/api/live/stop-all')).status === 200, 'stop-all accepted');
    await until(() => page.$eval('#screen', (el) => el.dataset.ended), 'the page told');
    await until(() => { const v = events.filter((e) => e.t === 'viewers').pop(); return v && v.list.length === 0; }, 'viewers empty');
    check(true, 'stop-all ends the session and the viewer list empties');
    await shot(page, 'stopped');

    // 6. "关" on the computer: the session ends with the reason, and no new one starts.
    await pick(page, 'orange fixture');
    check((await api('POST', '/api/settings/control', { mode: 'off' })).status === 200, 'control off accepted');
    await until(() => page.$eval('#message', (m) => !m.hidden && m.textContent === '电脑上已关闭远程查看'), 'the page shows why viewing ended');
    await page.tap('#back');
    await until(() => page.evaluate(() => document.querySelectorAll('.list button').length > 0), 'the picker again');
    const row = await rowPoint(page, 'orange fixture');
    await page.touchscreen.tap(row.x, row.y);
    await until(() => page.$eval('#screen', (el) => el.dataset.ended === '电脑上已关闭远程查看'), 'a new session refused');
    check(await page.$eval('#message', (m) => !m.hidden && m.textContent === '电脑上已关闭远程查看'),
      '"关" ends viewing and refuses new sessions, and the page says so');
    await shot(page, 'control-off');
    await api('POST', '/api/settings/control', { mode: 'all' });

    // 7. The phone forgotten on the computer: its page says it must pair again.
    const paired = JSON.parse((await api('GET', '/api/devices')).text).devices;
    check(paired.length === 1 && paired[0].label === 'iPhone', 'the pairing made one device credential, labelled by the phone');
    await api('POST', '/api/devices/forget', { id: paired[0].id });
    // The page reloads by itself: asked while it navigates, it answers nothing.
    await until(() => page.evaluate(() => document.body.innerText.includes('配对已失效')).catch(() => false), 'the forgotten page', 10000);
    check(true, 'a forgotten phone is shut out and told to pair again');
    await shot(page, 'forgotten');

    // 8. A stale link: a page that says what to do, not a bare 401.
    await page.goto(`${base}/pair?t=stale-${encodeURIComponent(token().slice(6))}`);
    const stale = await page.$eval('body', (b) => b.innerText);
    check(stale.includes('配对链接已失效') && stale.includes('配对 iPhone…'), 'a stale link answers what to do');
  } catch (e) {
    console.error('board saw:', JSON.stringify(board()));
    throw e;
  } finally {
    ev.close();
    await browser.close();
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.stack || String(e)); process.exit(1); });
