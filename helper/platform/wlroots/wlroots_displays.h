#pragma once
// Displays of a Wayland compositor: its outputs (wl_output with xdg-output),
// in global points whose origin is the main display's top-left corner. The
// main display is the output at the compositor's logical origin, else the
// first output announced. Display ids are the outputs' registry names.
#include <mutex>
#include <vector>

#include "platform/displays.h"
#include "platform/wlroots/wayland_connection.h"

namespace lumaric {

class ModeSwitcher;

// An output placed in global points.
struct PlacedOutput {
  WaylandOutput out;
  Rect bounds;  // global points
};

// The outputs with the main one first, placed so that it lies at (0, 0).
std::vector<PlacedOutput> placeOutputs(std::vector<WaylandOutput> outputs);

class WlrootsDisplays : public Displays {
 public:
  explicit WlrootsDisplays(WaylandConnection& conn) : conn_(conn) {}
  // Mode switching, where the compositor can be asked for it (set once at start).
  void setModeSwitcher(ModeSwitcher* m) { modes_ = m; }

  std::vector<uint32_t> activeDisplays(uint32_t max) override;
  uint32_t mainDisplay() override;
  Rect bounds(uint32_t display) override;
  std::optional<DisplayMode> currentMode(uint32_t display) override;
  std::optional<DisplayMode> originalMode(uint32_t display) override;
  std::vector<DisplayMode> allModes(uint32_t display, bool includeDuplicateLowRes) override;
  int32_t switchMode(uint32_t display, const DisplayMode& mode) override;
  std::vector<uint32_t> displaysWithPoint(Point p) override;

  // The placed outputs, read afresh.
  std::vector<PlacedOutput> placed() { return placeOutputs(conn_.outputs()); }

 private:
  WaylandConnection& conn_;
  ModeSwitcher* modes_ = nullptr;
};

// The seam's mode of an output mode: points are the pixels over the scale.
DisplayMode displayModeOf(const WaylandMode& m, int32_t scale);

}  // namespace lumaric
