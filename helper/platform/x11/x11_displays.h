#pragma once
// Displays on RandR. One point is one pixel: the X server knows no desktop
// scale (toolkits scale on their own), so no mode is high-resolution. A mode
// is usable for the desktop when it is neither interlaced nor double-scan, is
// at least 640 by 480 pixels and fits the largest screen the server allows.
// Mode switches last as long as this process (see x11_mode_guard.h).
#include <mutex>

#include "platform/displays.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_mode_guard.h"

namespace lumaric {

class X11Displays : public Displays {
 public:
  explicit X11Displays(X11Connection& x) : x_(x) {}
  std::vector<uint32_t> activeDisplays(uint32_t max) override;
  uint32_t mainDisplay() override;
  Rect bounds(uint32_t display) override;
  std::optional<DisplayMode> currentMode(uint32_t display) override;
  // The output's mode recorded in _LUMARIC_ORIGINAL_MODE, while one is.
  std::optional<DisplayMode> originalMode(uint32_t display) override;
  std::vector<DisplayMode> allModes(uint32_t display, bool includeDuplicateLowRes) override;
  int32_t switchMode(uint32_t display, const DisplayMode& mode) override;
  std::vector<uint32_t> displaysWithPoint(Point p) override;

 private:
  X11Connection& x_;
  std::mutex switchMu_;  // one switch at a time in this process
  X11ModeGuard guard_;
};

// True when RandR 1.2 or later answers and some lit output has more than one
// mode to switch between.
bool x11CanSwitchModes(X11Connection& x);

}  // namespace lumaric
