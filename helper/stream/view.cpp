#include "stream/view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaric {

int clampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(v);
}

namespace {
int outputSide(double v) { return std::max(clampToInt(v) / 16 * 16, 64); }
}  // namespace

std::optional<ViewGeometry> computeView(const Rect& v, int64_t pw, int64_t ph, Size display, double pixelScale,
                                        double cap) {
  Rect r = v.intersection(kUnitRect);
  if (!(r.width > 0.001) || !(r.height > 0.001)) return std::nullopt;
  if (!(display.width > 0) || !(display.height > 0)) return std::nullopt;
  ViewGeometry g;
  g.clipped = r;
  g.source = {display.width * r.x, display.height * r.y, display.width * r.width, display.height * r.height};
  double maxW = std::max(std::min(cap, double(pw)), 64.0);
  double maxH = std::min(cap, double(ph));
  double w = std::min(g.source.width * pixelScale, maxW);
  double h = g.source.height * w / g.source.width;
  bool tooTall = maxH >= 64 ? h > maxH * 1.05 : h > 64 * 1.05;
  if (tooTall) {
    h = std::min(g.source.height * pixelScale, maxH);
    w = g.source.width * h / g.source.height;
  }
  g.width = outputSide(w);
  g.height = outputSide(h);
  return g;
}

PixelSize windowCaptureSize(Size p) {
  double s = std::min(2560 / std::max(p.width, p.height), 2.0);
  return {clampToInt(p.width * s), clampToInt(p.height * s)};
}

}  // namespace lumaric
