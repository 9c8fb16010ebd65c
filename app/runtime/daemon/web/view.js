// The arithmetic of the view: the part of the source the user looks at, as
// fractions of the whole source (origin top left), and where it lies on the
// canvas.

// At least a tenth of the source in each direction, and never past its edges.
export function clampView(v) {
  const w = Math.min(1, Math.max(0.1, v.w)), h = Math.min(1, Math.max(0.1, v.h));
  return { x: Math.min(1 - w, Math.max(0, v.x)), y: Math.min(1 - h, Math.max(0, v.y)), w, h };
}

// The box, in canvas pixels (cw by ch), that shows the view of a source of
// the given aspect (width / height), letterboxed.
export function viewBox(cw, ch, view, aspect) {
  const a = (view.w * aspect) / view.h;
  if (cw / ch > a) { const bw = ch * a; return { x: (cw - bw) / 2, y: 0, w: bw, h: ch }; }
  const bh = cw / a;
  return { x: 0, y: (ch - bh) / 2, w: cw, h: bh };
}

// A point on the canvas (pixels) to a fraction of the whole source.
export function canvasToSource(view, box, px, py) {
  return { x: view.x + ((px - box.x) / box.w) * view.w, y: view.y + ((py - box.y) / box.h) * view.h };
}

// A fraction of the source to a point on the canvas (pixels).
export function sourceToCanvas(view, box, u, v) {
  return { x: box.x + ((u - view.x) / view.w) * box.w, y: box.y + ((v - view.y) / view.h) * box.h };
}

// Where on the canvas a picture showing `rect` of the source goes.
export function placeRect(view, box, rect) {
  const p = sourceToCanvas(view, box, rect.x, rect.y);
  return { x: p.x, y: p.y, w: (rect.w / view.w) * box.w, h: (rect.h / view.h) * box.h };
}
