'use strict';
// The phone page with the desktop's accessibility: the picker shows the
// installed application's icon; a tap into a text entry brings the keyboard
// up by itself (marked for the password entry) and a tap on a button takes it
// away; the window's panes are jump targets that resize the window; a
// display session names the application in front. Run by phone_a11y_e2e.py.
const fs = require('fs');
const path = require('path');
const { base, token, launch, pagePoint, rowPoint, until, frames } = require('./phone_lib');

const artifacts = process.env.VEMO_ARTIFACTS;
const where = JSON.parse(process.env.VEMO_TARGETS);
const title = process.env.VEMO_TITLE;
const fixture = () => fs.readFileSync(process.env.VEMO_FIXTURE, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
let step = 0;
const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `phone-a11y-${String(++step).padStart(2, '0')}-${name}.png`) });

function check(ok, what) {
  if (!ok) throw new Error(`check failed: ${what}`);
  console.log(`ok: ${what}`);
}

async function main() {
  const { browser, page } = await launch();
  const keys = () => page.$eval('#keys', (k) => ({ open: !k.hidden, secure: k.classList.contains('secure') }));
  const tapAt = async (p) => { const c = await pagePoint(page, p.x, p.y); await page.touchscreen.tap(c.x, c.y); };
  try {
    await page.goto(`${base}/pair?t=${encodeURIComponent(token())}`);

    // 1. The picker's icon is the installed entry's, drawn by the helper.
    const icon = await until(() => page.evaluate((t) => {
      const b = [...document.querySelectorAll('.list button')].find((x) => x.textContent.includes(t));
      const img = b && b.querySelector('img');
      return img && img.complete && img.naturalWidth > 0 && !b.querySelector('.tile') ? { w: img.naturalWidth, src: img.getAttribute('src') } : null;
    }, title), 'the window listed with its icon');
    check(icon.w === 96 && icon.src === `/icon?app=${process.env.VEMO_APP}`, `the picker shows the application's icon (${icon.src}, ${icon.w} px)`);
    // The entry's scalable icon: a blue square with an orange disc.
    const rgb = await page.evaluate(async (src) => {
      const bmp = await createImageBitmap(await (await fetch(src)).blob());
      const c = new OffscreenCanvas(bmp.width, bmp.height).getContext('2d');
      c.drawImage(bmp, 0, 0);
      return [[48, 48], [8, 48]].map(([x, y]) => [...c.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    }, icon.src);
    const near = (p, q) => p.every((v, i) => Math.abs(v - q[i]) <= 40);
    check(near(rgb[0], [0xff, 0x8c, 0x1a]) && near(rgb[1], [0x1f, 0x5f, 0xbf]), `the icon is the entry's own picture (${JSON.stringify(rgb)})`);
    await shot(page, 'picker');

    // 2. The window; its panes come by themselves.
    const at = await rowPoint(page, title);
    await page.touchscreen.tap(at.x, at.y);
    await until(async () => (await frames(page)) >= 1, 'pictures of the window');
    const kinds = await until(async () => {
      const k = await page.$$eval('#panes button[data-kind]', (bs) => bs.map((b) => b.dataset.kind));
      return k.length ? k : null;
    }, 'the pane strip');
    check(['list', 'chat', 'browser'].every((k) => kinds.includes(k)), `the pane strip shows the window's panes (${kinds.join(', ')})`);
    check(!(await keys()).open, 'no keyboard before a text input has the focus');
    await shot(page, 'panes');

    // 3. A tap into the Name entry: the keyboard comes up by itself.
    let mark = fixture().length;
    await tapAt(where.name);
    await until(async () => (await keys()).open, 'the keyboard after a tap into the entry');
    check(!(await keys()).secure, 'the keyboard comes up by itself for the entry, not marked as a password');
    check(fixture().slice(mark).some((e) => e.event === 'focus' && e.widget === 'entry'), 'the entry has the desktop focus');
    await page.keyboard.type('hi phone');
    await until(() => fixture().some((e) => e.event === 'text' && e.widget === 'entry' && e.text === 'hi phone'), 'the text in the entry');
    check(true, 'typing on the keyboard that came up fills the entry');
    await shot(page, 'keyboard');

    // The password entry: the keyboard stays, marked.
    await tapAt(where.password);
    await until(async () => (await keys()).secure, 'the password mark');
    check((await page.$eval('#kbd', (i) => i.type)) === 'password', 'a password field is marked and the phone field hides what is typed');
    await shot(page, 'password');

    // The button: focus leaves the text inputs and the keyboard goes away.
    mark = fixture().length;
    await tapAt(where.button);
    await until(() => fixture().slice(mark).some((e) => e.event === 'clicked' && e.widget === 'button'), 'the button clicked');
    await until(async () => !(await keys()).open, 'the keyboard gone');
    check(true, 'a tap on the button closes the keyboard');

    // 4. Jump to the browser pane: the window takes the phone's shape around
    // it and the view follows the pane to its new place.
    const before = await page.$eval('#screen', (c) => ({ aspect: Number(c.dataset.aspect), frames: Number(c.dataset.frames) }));
    await page.tap('#panes button[data-kind="browser"]');
    const first = await page.$eval('#screen', (c) => c.dataset.view);
    check(Number(first.split(',')[0]) > 0.5, `the picture goes to the pane at once (view ${first})`);
    const after = await until(async () => {
      const s = await page.$eval('#screen', (c) => ({ aspect: Number(c.dataset.aspect), view: c.dataset.view, frames: Number(c.dataset.frames) }));
      return Math.abs(s.aspect - before.aspect) > 0.02 && s.view !== first && s.frames > before.frames ? s : null;
    }, 'the fitted window and the view on its pane', 30000);
    const v = after.view.split(',').map(Number);
    const stage = await page.$eval('#stage', (s) => s.clientWidth / s.clientHeight);
    check(v[0] > 0.4 && v[0] + v[2] > 0.95, `the view follows the browser pane in the resized window (aspect ${before.aspect.toFixed(3)} -> ${after.aspect.toFixed(3)}, view ${after.view})`);
    const shape = (view, aspect) => (view[2] * aspect) / view[3];
    const was = shape(first.split(',').map(Number), before.aspect), now = shape(v, after.aspect);
    check(Math.abs(now - stage) < Math.abs(was - stage), `the pane took nearly the phone's shape (width/height ${was.toFixed(3)} -> ${now.toFixed(3)}, the stage ${stage.toFixed(3)})`);
    check(await page.$eval('#panes button[data-kind="browser"]', (b) => b.classList.contains('on')), 'the pane strip marks the pane shown');
    await shot(page, 'pane');

    // 5. The display: the application in front, named quietly.
    await page.tap('#back');
    await until(() => page.evaluate(() => [...document.querySelectorAll('.list .name')].some((n) => n.textContent.startsWith('显示器 1'))), 'displays listed');
    const d = await rowPoint(page, '显示器 1');
    await page.touchscreen.tap(d.x, d.y);
    const front = await until(() => page.$eval('#front', (f) => (!f.hidden && f.textContent) || null), 'the front application');
    check(front === 'Lumaric Front', `a display session names the application in front (${front})`);
    await shot(page, 'front');
  } catch (e) {
    console.error('fixture saw:', JSON.stringify(fixture().slice(-20)));
    await shot(page, 'failed').catch(() => {});
    throw e;
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.stack || String(e)); process.exit(1); });
