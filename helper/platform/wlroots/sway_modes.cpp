#include "platform/wlroots/sway_modes.h"

#include <algorithm>
#include <cmath>

#include "platform/wlroots/wlroots_displays.h"
#include "platform/wlroots/wlroots_guards.h"

namespace lumaric {
namespace {

// Sizes offered on outputs without a mode list, largest first.
constexpr struct {
  int w, h;
} kCommonSizes[] = {{3840, 2160}, {3440, 1440}, {2560, 1600}, {2560, 1440}, {1920, 1200}, {1920, 1080},
                    {1680, 1050}, {1600, 900},  {1440, 900},  {1366, 768},  {1280, 800},  {1280, 720},
                    {1024, 768},  {1024, 640},  {960, 540},   {800, 600},   {800, 500},   {640, 480}};

WaylandMode modeOf(const nlohmann::json& m) {
  return {m.value("width", 0), m.value("height", 0), m.value("refresh", 0), false};
}

}  // namespace

std::vector<DisplayMode> swayOutputModes(const nlohmann::json& output, int32_t scale, std::optional<WaylandMode> top) {
  std::vector<DisplayMode> out;
  auto add = [&](const WaylandMode& m) {
    if (m.width <= 0 || m.height <= 0) return;
    DisplayMode d = displayModeOf(m, scale);
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  };
  if (auto modes = output.find("modes"); modes != output.end() && modes->is_array())
    for (const auto& m : *modes)
      if (m.is_object()) add(modeOf(m));
  if (!out.empty()) return out;
  auto cur = output.find("current_mode");
  if (cur == output.end() || !cur->is_object()) return out;
  WaylandMode c = modeOf(*cur);
  if (top && top->width >= c.width && top->height >= c.height) c = *top;
  if (c.width <= 0 || c.height <= 0) return out;
  double aspect = double(c.width) / c.height;
  bool placed = false;
  for (const auto& s : kCommonSizes) {
    if (s.w > c.width || s.h > c.height) continue;
    if (std::abs(double(s.w) / s.h - aspect) > 0.01 * aspect) continue;
    if (!placed && (s.w < c.width || s.h < c.height)) add(c), placed = true;
    add({s.w, s.h, c.refresh, false});
  }
  if (!placed) add(c);
  return out;
}

bool SwayModes::available() {
  auto outs = ipc_.request(swaymsg::kGetOutputs);
  return outs && outs->is_array() && !outs->empty();
}

std::optional<nlohmann::json> SwayModes::outputNamed(const std::string& name) {
  auto outs = ipc_.request(swaymsg::kGetOutputs);
  if (!outs || !outs->is_array()) return std::nullopt;
  for (const auto& o : *outs)
    if (o.is_object() && o.value("name", "") == name) return o;
  return std::nullopt;
}

std::vector<DisplayMode> SwayModes::modesOf(const nlohmann::json& o, const WaylandOutput& out) {
  std::optional<WaylandMode> top;
  if (auto m = wlrootsmodes::original(out.name)) top = WaylandMode{m->width, m->height, m->refresh, false};
  return swayOutputModes(o, out.scale, top);
}

std::vector<DisplayMode> SwayModes::modes(const WaylandOutput& out) {
  auto o = outputNamed(out.name);
  if (!o) return {};
  return modesOf(*o, out);
}

int32_t SwayModes::switchMode(const WaylandOutput& out, const DisplayMode& mode) {
  auto o = outputNamed(out.name);
  if (!o || !out.current) return -1;
  std::vector<DisplayMode> all = modesOf(*o, out);
  auto it = std::find_if(all.begin(), all.end(), [&](const DisplayMode& m) { return m.id == mode.id; });
  if (it == all.end()) return -1;
  // The guard first: from the switch on, our end must put the mode back.
  if (!ensureWlrootsModeGuard()) return -1;
  wlrootsmodes::noteOriginal(out.name, {out.current->width, out.current->height, out.current->refresh});
  wlrootsmodes::Mode want{int(it->pixelWidth), int(it->pixelHeight), int(mode.id & 0xfffff)};
  if (!ipc_.command(wlrootsmodes::modeCommand(out.name, want))) return -1;
  if (auto orig = wlrootsmodes::original(out.name);
      orig && orig->width == want.width && orig->height == want.height && orig->refresh == want.refresh)
    wlrootsmodes::forget(out.name);
  return 0;
}

std::optional<DisplayMode> SwayModes::originalMode(const WaylandOutput& out) {
  auto m = wlrootsmodes::original(out.name);
  if (!m) return std::nullopt;
  return displayModeOf({m->width, m->height, m->refresh, false}, out.scale);
}

}  // namespace lumaric
