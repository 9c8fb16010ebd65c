#pragma once
// The arithmetic of view requests and window capture sizes, free of any state.
#include <cstdint>
#include <optional>

#include "platform/geometry.h"

namespace lumaric {

struct ViewGeometry {
  Rect clipped;   // the request clipped to the unit square
  Rect source;    // display-local points
  int width = 0;  // output pixels, multiples of 16, at least 64
  int height = 0;
};

// A view request (`v` normalised, `pw` x `ph` the largest output the viewer
// wants) on a display of `display` points at `pixelScale` pixels a point,
// bounded by `cap` pixels a side. Nothing when the clipped request is 0.001
// wide or high or less, or when the display has no area (window sessions).
std::optional<ViewGeometry> computeView(const Rect& v, int64_t pw, int64_t ph, Size display, double pixelScale,
                                        double cap);

// Output pixels of a window capture: the long side at most 2560 and never more
// than twice the window's size in points.
struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize windowCaptureSize(Size points);

// Real to int with NaN as 0 and the int range as bounds.
int clampToInt(double v);

}  // namespace lumaric
