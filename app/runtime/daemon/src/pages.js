'use strict';
// The web interface and the page shown to a browser that is not paired yet.

function esc(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const STYLE = `body{font:15px system-ui,sans-serif;margin:0;padding:24px;background:#f4f4f4;color:#222}
@media(prefers-color-scheme:dark){body{background:#161616;color:#ddd}}
#open{display:block;position:fixed;left:0;top:0;width:320px;height:64px;line-height:64px;text-align:center;background:#2d6cdf;color:#fff;text-decoration:none}
main{margin-top:80px}section{margin:12px 0}button{margin-right:8px}`;

function interfacePage(st, port) {
  const projects = st.projects.map((p) => `<li>${esc(p.name)}: <span class=st>${esc(p.status)}</span></li>`).join('');
  return `<!doctype html><html lang="zh"><head><meta charset="utf-8"><title>Vemo</title><style>${STYLE}</style></head><body>
<a id="open" href="http://localhost:${port}/">在浏览器中打开</a>
<main>
<h1>Vemo</h1>
<section>状态：<b id="overall">${esc(st.overall())}</b> · 桌面版：<span id="desktop">?</span></section>
<section>项目：<ul id="projects">${projects}</ul></section>
<section>远程查看：<ul id="viewers"></ul></section>
<section>已配对的手机：<ul id="devices"></ul></section>
<section>防止休眠：<span id="awake">${esc(st.settings.awake)}</span> · 允许被控制：<span id="control">${esc(st.settings.control)}</span></section>
<section><button id="popup" onclick="window.open('https://example.org/popup')">新窗口</button>
<button id="zoom" onclick="window.webkit&&window.webkit.messageHandlers.native.postMessage({action:'zoom'})">缩放窗口</button>
<button id="log" onclick="window.webkit&&window.webkit.messageHandlers.native.postMessage({action:'openLog'})">打开日志</button></section>
</main>
<script>
const desktop = window.LUMARIC_DESKTOP === true;
document.getElementById('desktop').textContent = desktop ? '是' : '否';
function list(id, items, fmt) {
  const ul = document.getElementById(id); ul.textContent = '';
  for (const it of items) { const li = document.createElement('li'); li.textContent = fmt(it); ul.appendChild(li); }
}
function connect() {
  const ws = new WebSocket('ws://' + location.host + '/ws?since=999999999');
  ws.onopen = () => ws.send(JSON.stringify({ t: 'page', desktop }));
  ws.onmessage = (m) => {
    let e; try { e = JSON.parse(m.data); } catch { return; }
    if (e.t === 'hello') list('projects', e.boot.projects, (p) => p.name + ': ' + p.status);
    if (e.t === 'status') document.getElementById('overall').textContent = e.status;
    if (e.t === 'viewers') list('viewers', e.list, (v) => v.label + ' 正在查看：' + v.title);
    if (e.t === 'devices') devices(e.list);
  };
  ws.onclose = () => setTimeout(connect, 2000);
}
function seen(t) { return t ? new Date(t).toLocaleString('zh-CN', { hour12: false }) : '?'; }
function devices(items) {
  const ul = document.getElementById('devices'); ul.textContent = '';
  if (!items.length) { const li = document.createElement('li'); li.textContent = '（没有）'; ul.appendChild(li); }
  for (const d of items) {
    const li = document.createElement('li');
    li.dataset.id = d.id;
    li.append(d.label + ' · 首次 ' + seen(d.first) + ' · 最近 ' + seen(d.last) + ' ');
    const b = document.createElement('button');
    b.textContent = '忘记';
    b.className = 'forget';
    b.onclick = () => fetch('/api/devices/forget', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: d.id }) });
    li.appendChild(b);
    ul.appendChild(li);
  }
}
function loadDevices() {
  fetch('/api/devices', { cache: 'no-store' }).then((r) => r.json()).then((j) => devices(j.devices || [])).catch(() => {});
}
connect();
loadDevices();
</script></body></html>`;
}

const STEPS = `<ol><li>在电脑上从托盘菜单打开「配对 iPhone…」窗口。</li>
<li>用手机相机扫描标着「用手机相机扫码，在浏览器中打开」的二维码，在浏览器中打开链接。</li></ol>
<p>也可以在电脑上点「复制配对链接（浏览器用）」，把链接发到手机上打开。</p>`;

function notPairedPage(heading, why, english) {
  return `<!doctype html><html lang="zh"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>Vemo</title><style>${STYLE}
h1{font-size:22px}ol{padding-left:22px;line-height:1.7}.en{color:#777;font-size:13px;margin-top:20px}</style></head><body>
<h1>${heading}</h1><p>${why}</p>
${STEPS}
<p class="en">${english} On the computer, open the pairing window from the tray menu and scan the code captioned
"用手机相机扫码，在浏览器中打开" with your phone's camera.</p></body></html>`;
}

// What a browser that is not paired (any more) is told: the same words the
// pairing window on the computer shows under the code to scan. forgotten:
// it brought a device cookie this service does not know (forgotten on the
// computer, or from before the state directory was reset).
function pairFirstPage({ forgotten = false } = {}) {
  return forgotten
    ? notPairedPage('配对已失效', '这个浏览器的配对已在电脑上取消，或电脑上的 Vemo 已重置。请重新配对：', 'This browser\'s pairing was removed.')
    : notPairedPage('尚未配对', '这个浏览器还没有和这台电脑配对。', 'Not paired yet.');
}

// A pairing link that pairs nothing: an old one (the computer's token has
// changed since) or a mistyped one.
function pairLinkPage() {
  return notPairedPage('配对链接已失效', '这个配对链接已过期或不完整，不能用来配对。请在电脑上重新打开配对窗口扫码：',
    'This pairing link is out of date or incomplete.');
}

module.exports = { interfacePage, pairFirstPage, pairLinkPage };
