#pragma once
// Displays of a GNOME session from mutter's org.gnome.Mutter.DisplayConfig
// (GetCurrentState): one display per logical monitor, named by its first
// monitor's connector ("Meta-0", "HDMI-1"), in global points whose origin is
// the primary logical monitor's top-left corner. Display ids are a hash of
// the connector name, so they hold while monitors come and go.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"
#include "platform/gnome/gnome_bus.h"

namespace lumaric {

struct GnomeMonitor {
  uint32_t id = 0;
  std::string connector;
  Rect bounds;  // global points
  Point layout;  // the monitor's corner in mutter's own layout
  double scale = 1;
  bool primary = false;
  std::vector<DisplayMode> modes;  // the monitor's modes, ids 1, 2, ... in mutter's order
  std::optional<DisplayMode> current;
};

// The logical monitors of a GetCurrentState reply, the primary first, placed
// so that it lies at (0, 0). With the logical layout mode (1) a monitor's
// points are its pixels over its scale; with the physical one (2) they are
// its pixels.
std::vector<GnomeMonitor> parseDisplayState(GVariant* state);

// The id of a connector name (never 0).
uint32_t connectorId(const std::string& connector);

class GnomeDisplays : public Displays {
 public:
  explicit GnomeDisplays(GnomeBus& bus) : bus_(bus) {}
  std::vector<uint32_t> activeDisplays(uint32_t max) override;
  uint32_t mainDisplay() override;
  Rect bounds(uint32_t display) override;
  std::optional<DisplayMode> currentMode(uint32_t display) override;
  std::vector<DisplayMode> allModes(uint32_t display, bool includeDuplicateLowRes) override;
  // mutter's virtual and headless monitors have one mode each; switching is
  // not offered (the capability says so): every call fails.
  int32_t switchMode(uint32_t display, const DisplayMode& mode) override;
  std::vector<uint32_t> displaysWithPoint(Point p) override;

  // The monitors now; empty when mutter does not answer.
  std::vector<GnomeMonitor> monitors();
  std::optional<GnomeMonitor> monitor(uint32_t display);

 private:
  GnomeBus& bus_;
};

}  // namespace lumaric
