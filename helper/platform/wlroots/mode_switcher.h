#pragma once
// Display modes the compositor can be asked to switch to.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/displays.h"
#include "platform/wlroots/wayland_connection.h"

namespace lumaric {

class ModeSwitcher {
 public:
  virtual ~ModeSwitcher() = default;
  virtual std::vector<DisplayMode> modes(const WaylandOutput& out) = 0;
  // 0 on success, else an error code.
  virtual int32_t switchMode(const WaylandOutput& out, const DisplayMode& mode) = 0;
  // The mode in force before a switch by a helper, while the switch lasts.
  virtual std::optional<DisplayMode> originalMode(const WaylandOutput& out) = 0;
};

}  // namespace lumaric
