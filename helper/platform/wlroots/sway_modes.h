#pragma once
// Display modes through sway's IPC: an output's own mode list (get_outputs),
// and for outputs that list none but take any mode (headless and virtual
// outputs) the common sizes of the current one's aspect ratio up to the
// current size. Switches with "output NAME mode ...", for the life of this
// process only: a mode guard (wlroots_guards.h) puts the original modes back
// when the last helper that switched them ends, however it ends.
#include "platform/wlroots/mode_switcher.h"
#include "platform/wlroots/sway_ipc.h"

namespace lumaric {

class SwayModes : public ModeSwitcher {
 public:
  explicit SwayModes(SwayIpc& ipc) : ipc_(ipc) {}
  // Whether sway answers with outputs whose modes can be switched.
  bool available();
  std::vector<DisplayMode> modes(const WaylandOutput& out) override;
  int32_t switchMode(const WaylandOutput& out, const DisplayMode& mode) override;
  std::optional<DisplayMode> originalMode(const WaylandOutput& out) override;

 private:
  std::optional<nlohmann::json> outputNamed(const std::string& name);
  std::vector<DisplayMode> modesOf(const nlohmann::json& o, const WaylandOutput& out);

  SwayIpc& ipc_;
};

// The modes of one get_outputs entry, as `modes` describes them; without a
// list, the common sizes up to the current mode, or up to `top` (the mode the
// output had before a switch) when it is larger.
std::vector<DisplayMode> swayOutputModes(const nlohmann::json& output, int32_t scale,
                                         std::optional<WaylandMode> top = std::nullopt);

}  // namespace lumaric
