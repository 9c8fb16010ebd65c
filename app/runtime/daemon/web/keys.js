// The phone's keyboard: an input that is kept empty; what is typed into it
// goes out as "text" (IME compositions once they are committed), and the
// keys that type nothing (Enter, Backspace, arrows, ...) as "key".

const SPECIAL = new Set(['Enter', 'Backspace', 'Tab', 'Escape', 'Delete', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'Home', 'End', 'PageUp', 'PageDown']);

export class Keys {
  constructor(panel, input, send) {
    this.panel = panel;
    this.input = input;
    this.send = send;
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
      else if (input.value) this.send({ type: 'text', text: input.value });
      input.value = '';
    });
    for (const b of panel.querySelectorAll('button[data-key]')) {
      b.addEventListener('click', () => { this.send({ type: 'key', key: b.dataset.key }); input.focus(); });
    }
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
