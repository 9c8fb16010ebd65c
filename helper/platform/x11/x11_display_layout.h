#pragma once
// The current display layout from RandR, read afresh on every call (modes and
// outputs change at run time).
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/displays.h"
#include "platform/geometry.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

struct DisplayInfo {
  // The RandR output XID: stable while the server runs, never 0, and distinct
  // from every other resource. The root-window fallback uses the root's XID.
  uint32_t id = 0;
  Rect rootRect;  // position and size in root-window pixels
  std::optional<DisplayMode> current;
  std::vector<DisplayMode> modes;
};

struct DisplayLayout {
  std::vector<DisplayInfo> displays;  // the main display first
  // Translates root-window pixels to global points (origin at the main
  // display's top-left corner).
  Point toGlobal(double rootX, double rootY) const;
  // And back: global points to root-window pixels.
  Point toRoot(Point global) const;
  Rect mainRootRect() const { return displays.empty() ? Rect{} : displays.front().rootRect; }
};

// Active outputs (driven by a CRTC with a mode; an output sharing
// another's CRTC is a mirror and left out). Without RandR outputs, one display
// covering the root window. Empty without a display.
DisplayLayout readDisplayLayout(X11Connection& x);

}  // namespace lumaric
