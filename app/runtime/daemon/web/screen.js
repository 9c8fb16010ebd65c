// The live picture: decodes frame records (JPEG with createImageBitmap,
// H.264 with WebCodecs) and draws each at the rectangle its record names,
// within the part of the source the user is looking at (the view).

import { parseRecord, avcCodec } from './record.js';
import { clampView, viewBox, canvasToSource, sourceToCanvas, placeRect } from './view.js';

export const canDecodeH264 = () => window.isSecureContext && typeof window.VideoDecoder === 'function';

export class Screen {
  constructor(canvas, { onFrame = () => {}, onDecodeError = () => {} } = {}) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.view = { x: 0, y: 0, w: 1, h: 1 };
    this.aspect = 16 / 9;           // source width / height, from the records
    this.last = null;               // { image, rect } drawn last, kept for redraws
    this.onFrame = onFrame;
    this.onDecodeError = onDecodeError;
    this.decoder = null;
    this.rects = [];                // rectangles of H.264 chunks not yet decoded, in order
    this.busy = false;              // a JPEG being decoded
    this.nextJpeg = null;           // the newest JPEG waiting for it
    this.frames = 0;
    this.ts = 0;
    new ResizeObserver(() => this.resize()).observe(canvas);
    this.resize();
  }

  resize() {
    const r = this.canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    this.canvas.width = Math.max(1, Math.round(r.width * dpr));
    this.canvas.height = Math.max(1, Math.round(r.height * dpr));
    this.draw();
  }

  // Canvas pixels the picture may use: what the desktop should send at most.
  pixelSize() { return { pw: this.canvas.width, ph: this.canvas.height }; }

  // The box, in canvas pixels, that shows the view (letterboxed).
  box() { return viewBox(this.canvas.width, this.canvas.height, this.view, this.aspect); }

  // Canvas pixels per CSS pixel.
  dpr() { return this.canvas.width / Math.max(1, this.canvas.getBoundingClientRect().width); }

  // A point in CSS pixels of the canvas to a fraction of the whole source.
  toSource(cssX, cssY) {
    const dpr = this.dpr();
    return canvasToSource(this.view, this.box(), cssX * dpr, cssY * dpr);
  }

  // A fraction of the source to CSS pixels of the canvas.
  toCss(u, v) {
    const dpr = this.dpr();
    const p = sourceToCanvas(this.view, this.box(), u, v);
    return { x: p.x / dpr, y: p.y / dpr };
  }

  setView(v) {
    this.view = clampView(v);
    this.draw();
  }

  draw() {
    const { ctx, canvas } = this;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!this.last) return;
    const b = this.box();
    const { image, rect } = this.last;
    ctx.save();
    ctx.beginPath();
    ctx.rect(b.x, b.y, b.w, b.h);
    ctx.clip();
    const at = placeRect(this.view, b, rect);
    ctx.drawImage(image, at.x, at.y, at.w, at.h);
    ctx.restore();
  }

  show(image, rect, w, h) {
    if (rect.w > 0 && rect.h > 0) this.aspect = (w / rect.w) / (h / rect.h);
    if (this.last && this.last.image.close) this.last.image.close();
    this.last = { image, rect };
    this.frames++;
    this.draw();
    this.onFrame(rect);
  }

  push(buf) {
    const r = parseRecord(buf);
    if (r.kind === 0) return this.jpeg(r);
    return this.h264(r);
  }

  // One decode at a time; pictures that arrive meanwhile replace each other.
  async jpeg(r) {
    if (this.busy) { this.nextJpeg = r; return; }
    this.busy = true;
    try {
      const bmp = await createImageBitmap(new Blob([r.payload], { type: 'image/jpeg' }));
      this.show(bmp, r.rect, r.w, r.h);
    } catch { /* a broken picture: wait for the next */ }
    this.busy = false;
    const next = this.nextJpeg;
    this.nextJpeg = null;
    if (next) this.jpeg(next);
  }

  h264(r) {
    const key = r.kind === 2;
    if (key) {
      const codec = avcCodec(r.payload);
      if (!this.decoder || this.decoder.state === 'closed' || this.codec !== codec || this.size !== `${r.w}x${r.h}`) this.openDecoder(codec, r);
    }
    if (!this.decoder || this.decoder.state !== 'configured' || (!key && !this.keyed)) return;
    if (key) this.keyed = true;
    this.rects.push({ rect: r.rect, w: r.w, h: r.h });
    try {
      this.decoder.decode(new EncodedVideoChunk({ type: key ? 'key' : 'delta', timestamp: (this.ts += 33333), data: r.payload }));
    } catch (e) {
      this.failDecoder(e);
    }
  }

  openDecoder(codec, r) {
    this.closeDecoder();
    this.codec = codec;
    this.size = `${r.w}x${r.h}`;
    this.keyed = false;
    this.decoder = new VideoDecoder({
      output: (frame) => {
        const m = this.rects.shift() || { rect: { x: 0, y: 0, w: 1, h: 1 }, w: frame.displayWidth, h: frame.displayHeight };
        this.show(frame, m.rect, m.w, m.h);
      },
      error: (e) => this.failDecoder(e),
    });
    this.decoder.configure({ codec, codedWidth: r.w, codedHeight: r.h, optimizeForLatency: true });
  }

  failDecoder(e) {
    this.closeDecoder();
    this.onDecodeError(e);
  }

  closeDecoder() {
    if (this.decoder && this.decoder.state !== 'closed') { try { this.decoder.close(); } catch { /* closed already */ } }
    this.decoder = null;
    this.rects = [];
  }

  reset() {
    this.closeDecoder();
    if (this.last && this.last.image.close) this.last.image.close();
    this.last = null;
    this.view = { x: 0, y: 0, w: 1, h: 1 };
    this.frames = 0;
    this.draw();
  }
}
