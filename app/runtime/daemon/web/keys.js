// The phone's keyboard: an input that is kept empty; what is typed into it
// goes out as "text" (IME compositions once they are committed), and the
// keys that type nothing (Enter, Backspace, arrows, F1..F12, ...) as "key".
// Sticky modifiers (Ctrl, Alt, Super, Shift): one tap latches one for the
// next key, tap or drag, a second tap locks it until a third; while any is
// on, typed characters go out as keys with them ("mods"), so Ctrl-C is a key.

// Pointer commands that take "mods"; "down" and "up" do not, so a drag with
// modifiers goes as a left "button" press and release.
const POINTER = new Set(['tap', 'move', 'button']);
const GESTURE_END = new Set(['tap', 'up', 'button']);

// The modifiers' states: undefined (off), 'latched' (the next one), 'locked'.
export class Modifiers {
  constructor(onChange = () => {}) {
    this.state = new Map();
    this.onChange = onChange;
  }

  // A tap on a modifier's key: off -> latched -> locked -> off.
  tap(name) {
    const now = this.state.get(name);
    if (now === undefined) this.state.set(name, 'latched');
    else if (now === 'latched') this.state.set(name, 'locked');
    else this.state.delete(name);
    this.onChange();
  }

  active() { return [...this.state.keys()]; }

  // After the key or gesture they applied to: latched ones let go, locked ones stay.
  consume() {
    let changed = false;
    for (const [name, st] of this.state) if (st === 'latched') { this.state.delete(name); changed = true; }
    if (changed) this.onChange();
  }

  // A command with the modifiers that are on; gestures and keys end latches.
  apply(cmd) {
    const mods = this.active();
    if (!mods.length) return cmd;
    let out;
    if (cmd.type === 'key') out = { ...cmd, mods: [...new Set([...(cmd.mods || []), ...mods])] };
    else if (cmd.type === 'down') out = { type: 'button', phase: 'down', button: 'left', x: cmd.x, y: cmd.y, mods };
    else if (cmd.type === 'up') out = { type: 'button', phase: 'up', button: 'left', x: cmd.x, y: cmd.y, mods };
    else if (POINTER.has(cmd.type)) out = { ...cmd, mods };
    else return cmd;
    if (cmd.type === 'key' || GESTURE_END.has(cmd.type)) this.consume();
    return out;
  }
}

const SPECIAL = new Set(['Enter', 'Backspace', 'Tab', 'Escape', 'Delete', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'Home', 'End', 'PageUp', 'PageDown', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12']);

export class Keys {
  // send gets the key commands with the modifiers on; mods is a Modifiers
  // shared with the gestures.
  constructor(panel, input, send, mods = new Modifiers()) {
    this.panel = panel;
    this.input = input;
    this.mods = mods;
    this.send = (cmd) => send(mods.apply(cmd));
    const shown = () => {
      for (const b of panel.querySelectorAll('button[data-mod]')) {
        const st = mods.state.get(b.dataset.mod);
        b.classList.toggle('latched', st === 'latched');
        b.classList.toggle('locked', st === 'locked');
        b.setAttribute('aria-pressed', st ? 'true' : 'false');
      }
    };
    const before = mods.onChange;
    mods.onChange = () => { before(); shown(); };
    this.composing = false;
    input.addEventListener('compositionstart', () => { this.composing = true; });
    input.addEventListener('compositionend', (e) => {
      this.composing = false;
      if (e.data) this.send({ type: 'text', text: e.data });
      input.value = '';
    });
    input.addEventListener('keydown', (e) => {
      if (this.composing || e.isComposing) return;
      const mods = [e.ctrlKey && 'ctrl', e.altKey && 'alt', e.metaKey && 'cmd'].filter(Boolean);
      if (SPECIAL.has(e.key) || (mods.length && e.key.length === 1)) {
        e.preventDefault();
        this.send(mods.length ? { type: 'key', key: e.key, mods } : { type: 'key', key: e.key });
      }
    });
    input.addEventListener('input', (e) => {
      if (this.composing || e.isComposing) return;
      if (e.inputType === 'deleteContentBackward') this.send({ type: 'key', key: 'Backspace' });
      else if (e.inputType === 'insertLineBreak') this.send({ type: 'key', key: 'Enter' });
      // With a modifier on, characters are keys: Ctrl + c is Ctrl-C, not the text "c".
      else if (input.value && this.mods.active().length) for (const ch of input.value) this.send({ type: 'key', key: ch });
      else if (input.value) this.send({ type: 'text', text: input.value });
      input.value = '';
    });
    for (const b of panel.querySelectorAll('button[data-key]')) {
      b.addEventListener('click', () => { this.send({ type: 'key', key: b.dataset.key }); input.focus(); });
    }
    for (const b of panel.querySelectorAll('button[data-mod]')) {
      b.addEventListener('click', () => { mods.tap(b.dataset.mod); input.focus(); });
    }
  }

  // The desktop's clipboard text ("@clipboard"), offered with a copy button;
  // it stays on this page only, until closed.
  showClipboard(data, status = () => {}) {
    const box = this.panel.querySelector('#clip');
    const area = this.panel.querySelector('#clipText');
    if (!box || !data) return;
    if (data.error) { status(data.error); return; }
    area.value = data.text || '';
    box.hidden = false;
    status(data.text ? (data.truncated ? '电脑剪贴板的文字太长，只取了开头' : '') : '电脑剪贴板里没有文字');
  }

  copyClipboard(status = () => {}) {
    const area = this.panel.querySelector('#clipText');
    const done = () => status('已复制到手机');
    // Over plain http on the LAN the asynchronous clipboard is not there; selecting and copying is.
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(area.value).then(done, () => status('复制失败'));
      return;
    }
    area.focus();
    area.select();
    if (document.execCommand('copy')) done(); else status('复制失败：请长按文字复制');
  }

  get open() { return !this.panel.hidden; }

  // secure: the desktop's input is a password field: marked, and the phone
  // neither suggests nor remembers what is typed.
  show({ secure = false } = {}) {
    this.panel.hidden = false;
    this.panel.classList.toggle('secure', secure);
    this.input.type = secure ? 'password' : 'text';
    this.input.placeholder = secure ? '密码' : '';
    this.input.focus();
  }

  hide() {
    this.panel.hidden = true;
    this.panel.classList.remove('secure');
    this.input.type = 'text';
    this.input.placeholder = '';
    this.input.blur();
  }
}
