// Gestures on the picture, turned into the helper's pointer commands:
// tap (left click), a second tap soon after (the desktop counts it as a
// double click), long press (right click), one-finger drag (a left drag),
// two fingers moving together (scroll), two fingers spreading (zoom, locally
// at once and then with a "view" request). A mouse works too, with its wheel.

const LONG_PRESS_MS = 550;
const MOVE_SLOP = 10;      // CSS pixels before a touch counts as moving
const PINCH_SLOP = 0.12;   // relative change of the finger distance that starts a zoom...
const PINCH_MIN = 12;      // ...and at least this many CSS pixels (fingers close together jitter)

// A finger that went farther than the slop from where it came down moves.
export const moved = (from, to) => Math.hypot(to.x - from.x, to.y - from.y) > MOVE_SLOP;

// Two fingers that came down d0 apart around c0 and are now d apart around c:
// 'pinch' once their distance changed enough, 'scroll' once their centre
// moved, else null (not decided yet).
export function twoFingerGesture(d0, c0, d, c) {
  if (Math.abs(d - d0) > Math.max(PINCH_SLOP * d0, PINCH_MIN)) return 'pinch';
  if (moved(c0, c)) return 'scroll';
  return null;
}

export class Gestures {
  // send(cmd) gets helper commands; onView(view) a zoom that settled.
  constructor(el, screen, { send, onView, probe }) {
    this.el = el;
    this.screen = screen;
    this.send = send;
    this.onView = onView;
    this.probe = probe;
    this.pts = new Map();
    this.mode = null;
    this.viewTimer = null;
    el.addEventListener('pointerdown', (e) => this.down(e));
    el.addEventListener('pointermove', (e) => this.move(e));
    el.addEventListener('pointerup', (e) => this.up(e));
    el.addEventListener('pointercancel', (e) => this.cancel(e));
    el.addEventListener('contextmenu', (e) => e.preventDefault());
    el.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
  }

  local(e) {
    const r = this.el.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  src(p) { return this.screen.toSource(p.x, p.y); }

  down(e) {
    e.preventDefault();
    this.el.setPointerCapture?.(e.pointerId);
    const p = this.local(e);
    this.pts.set(e.pointerId, { start: p, now: p, button: e.button });
    clearTimeout(this.longTimer);
    if (this.pts.size === 1) {
      this.mode = 'press';
      this.startAt = p;
      if (e.pointerType === 'mouse') {
        this.mode = e.button === 2 ? 'rightPress' : 'press';
        return;
      }
      this.longTimer = setTimeout(() => {
        if (this.mode !== 'press') return;
        this.mode = 'done';
        const s = this.src(this.startAt);
        this.send({ type: 'tap', x: s.x, y: s.y, button: 'right' });
      }, LONG_PRESS_MS);
    } else if (this.pts.size === 2) {
      // A drag that had begun is finished before two fingers take over.
      if (this.mode === 'drag') this.endDrag(this.startAt);
      const [a, b] = [...this.pts.values()];
      this.mode = 'two';
      this.d0 = Math.hypot(a.now.x - b.now.x, a.now.y - b.now.y) || 1;
      this.c0 = { x: (a.now.x + b.now.x) / 2, y: (a.now.y + b.now.y) / 2 };
      this.lastC = this.c0;
      this.v0 = { ...this.screen.view };
      this.anchor = this.src(this.c0);
    }
  }

  move(e) {
    const pt = this.pts.get(e.pointerId);
    if (!pt) return;
    e.preventDefault();
    pt.now = this.local(e);
    if (this.mode === 'press' || this.mode === 'rightPress') {
      if (moved(pt.start, pt.now)) {
        clearTimeout(this.longTimer);
        const s = this.src(pt.start);
        if (this.mode === 'rightPress') {
          this.mode = 'rdrag';
          this.send({ type: 'button', phase: 'down', button: 'right', x: s.x, y: s.y });
        } else {
          this.mode = 'drag';
          this.send({ type: 'down', x: s.x, y: s.y });
        }
      }
    }
    if (this.mode === 'drag' || this.mode === 'rdrag') this.queueMove(pt.now);
    if (this.mode === 'two' || this.mode === 'pinch' || this.mode === 'scroll') this.twoMove();
  }

  // Moves go out at most once a frame, the newest winning.
  queueMove(p) {
    this.pendingMove = p;
    if (this.moveRaf) return;
    this.moveRaf = requestAnimationFrame(() => {
      this.moveRaf = 0;
      const s = this.src(this.pendingMove);
      this.send({ type: 'move', x: s.x, y: s.y });
    });
  }

  twoMove() {
    if (this.pts.size < 2) return;
    const [a, b] = [...this.pts.values()];
    const d = Math.hypot(a.now.x - b.now.x, a.now.y - b.now.y) || 1;
    const c = { x: (a.now.x + b.now.x) / 2, y: (a.now.y + b.now.y) / 2 };
    if (this.mode === 'two') this.mode = twoFingerGesture(this.d0, this.c0, d, c) || 'two';
    if (this.mode === 'pinch') {
      const k = this.d0 / d;
      const w = Math.min(1, Math.max(0.1, this.v0.w * k));
      const h = Math.min(1, Math.max(0.1, this.v0.h * k));
      // The source point that was under the fingers' centre stays under it.
      this.screen.setView({ x: this.v0.x, y: this.v0.y, w, h });
      this.fixAnchor(c);
      this.settleView();
    } else if (this.mode === 'scroll') {
      const r = this.el.getBoundingClientRect();
      const dpr = this.screen.canvas.width / Math.max(1, r.width);
      const box = this.screen.box();
      const dy = ((c.y - this.lastC.y) * dpr / box.h) * this.screen.view.h;
      const dx = ((c.x - this.lastC.x) * dpr / box.w) * this.screen.view.w;
      this.lastC = c;
      const s = this.src(c);
      // Content follows the fingers: fingers down scroll up (a positive amount).
      this.send({ type: 'scroll', x: s.x, y: s.y, dx, dy, n: 1 });
    }
  }

  // Moves the view so that the anchor lies under the point c (bounded by the source's edges).
  fixAnchor(c) {
    const v = this.screen.view;
    const at = this.screen.toSource(c.x, c.y);
    this.screen.setView({ x: v.x + (this.anchor.x - at.x), y: v.y + (this.anchor.y - at.y), w: v.w, h: v.h });
  }

  settleView() {
    clearTimeout(this.viewTimer);
    this.viewTimer = setTimeout(() => this.onView({ ...this.screen.view }), 150);
  }

  up(e) {
    const pt = this.pts.get(e.pointerId);
    if (!pt) return;
    e.preventDefault();
    pt.now = this.local(e);
    this.pts.delete(e.pointerId);
    clearTimeout(this.longTimer);
    if (this.pts.size > 0) {
      if (this.mode === 'pinch' || this.mode === 'scroll' || this.mode === 'two') this.mode = 'done';
      return;
    }
    const mode = this.mode;
    this.mode = null;
    if (mode === 'press') this.tap(pt.start);
    else if (mode === 'rightPress') { const s = this.src(pt.start); this.send({ type: 'tap', x: s.x, y: s.y, button: 'right' }); }
    else if (mode === 'drag') this.endDrag(pt.now);
    else if (mode === 'rdrag') { const s = this.src(pt.now); this.send({ type: 'button', phase: 'up', button: 'right', x: s.x, y: s.y }); }
  }

  endDrag(p) {
    if (this.moveRaf) { cancelAnimationFrame(this.moveRaf); this.moveRaf = 0; }
    const s = this.src(p);
    this.send({ type: 'up', x: s.x, y: s.y });
  }

  tap(p) {
    const s = this.src(p);
    if (s.x < 0 || s.y < 0 || s.x > 1 || s.y > 1) return;
    this.send({ type: 'tap', x: s.x, y: s.y, probe: this.probe() });
  }

  cancel(e) {
    this.pts.delete(e.pointerId);
    clearTimeout(this.longTimer);
    if (this.mode === 'drag' && this.pts.size === 0) this.endDrag(this.startAt);
    if (this.pts.size === 0) this.mode = null;
  }

  wheel(e) {
    e.preventDefault();
    const p = this.local(e);
    if (e.ctrlKey) {
      // A trackpad pinch (or Ctrl and the wheel) zooms like two fingers.
      const v = this.screen.view;
      const k = Math.exp(e.deltaY / 200);
      this.anchor = this.src(p);
      this.screen.setView({ x: v.x, y: v.y, w: v.w * k, h: v.h * k });
      this.fixAnchor(p);
      this.settleView();
      return;
    }
    const s = this.src(p);
    this.send({ type: 'scroll', x: s.x, y: s.y, dx: -e.deltaX, dy: -e.deltaY });
  }
}
