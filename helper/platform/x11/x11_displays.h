#pragma once
// Displays on RandR.
#include "platform/displays.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11Displays : public Displays {
 public:
  explicit X11Displays(X11Connection& x) : x_(x) {}
  std::vector<uint32_t> activeDisplays(uint32_t max) override;
  uint32_t mainDisplay() override;
  Rect bounds(uint32_t display) override;
  std::optional<DisplayMode> currentMode(uint32_t display) override;
  std::vector<DisplayMode> allModes(uint32_t display, bool includeDuplicateLowRes) override;
  int32_t switchMode(uint32_t display, const DisplayMode& mode) override;
  std::vector<uint32_t> displaysWithPoint(Point p) override;

 private:
  X11Connection& x_;
};

}  // namespace lumaric
