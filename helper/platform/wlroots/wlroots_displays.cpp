#include "platform/wlroots/wlroots_displays.h"

#include <algorithm>

#include "platform/wlroots/mode_switcher.h"

namespace lumaric {

std::vector<PlacedOutput> placeOutputs(std::vector<WaylandOutput> outputs) {
  std::vector<PlacedOutput> placed;
  if (outputs.empty()) return placed;
  auto main = std::find_if(outputs.begin(), outputs.end(), [](const WaylandOutput& o) { return o.x == 0 && o.y == 0; });
  if (main == outputs.end()) main = outputs.begin();
  std::rotate(outputs.begin(), main, main + 1);
  int32_t ox = outputs.front().x, oy = outputs.front().y;
  for (auto& o : outputs)
    placed.push_back({o, Rect{double(o.x - ox), double(o.y - oy), double(o.logicalW), double(o.logicalH)}});
  return placed;
}

DisplayMode displayModeOf(const WaylandMode& m, int32_t scale) {
  scale = std::max(1, scale);
  DisplayMode d;
  // Stable across reads: the size and rate are the mode.
  d.id = (uint64_t(uint32_t(m.width)) << 40) | (uint64_t(uint32_t(m.height)) << 20) | uint64_t(m.refresh & 0xfffff);
  d.pixelWidth = m.width;
  d.pixelHeight = m.height;
  d.width = double(m.width / scale);
  d.height = double(m.height / scale);
  return d;
}

std::vector<uint32_t> WlrootsDisplays::activeDisplays(uint32_t max) {
  std::vector<uint32_t> ids;
  for (const auto& p : placed()) {
    if (ids.size() >= max) break;
    ids.push_back(p.out.id);
  }
  return ids;
}

uint32_t WlrootsDisplays::mainDisplay() {
  auto p = placed();
  return p.empty() ? 0 : p.front().out.id;
}

Rect WlrootsDisplays::bounds(uint32_t display) {
  for (const auto& p : placed())
    if (p.out.id == display) return p.bounds;
  return {};
}

std::optional<DisplayMode> WlrootsDisplays::currentMode(uint32_t display) {
  for (const auto& p : placed())
    if (p.out.id == display && p.out.current) return displayModeOf(*p.out.current, p.out.scale);
  return std::nullopt;
}

std::optional<DisplayMode> WlrootsDisplays::originalMode(uint32_t display) {
  if (modes_)
    for (const auto& p : placed())
      if (p.out.id == display)
        if (auto m = modes_->originalMode(p.out)) return m;
  return currentMode(display);
}

std::vector<DisplayMode> WlrootsDisplays::allModes(uint32_t display, bool) {
  for (const auto& p : placed()) {
    if (p.out.id != display) continue;
    if (modes_) return modes_->modes(p.out);
    std::vector<DisplayMode> out;
    for (const auto& m : p.out.modes) out.push_back(displayModeOf(m, p.out.scale));
    return out;
  }
  return {};
}

int32_t WlrootsDisplays::switchMode(uint32_t display, const DisplayMode& mode) {
  if (!modes_) return -1;
  for (const auto& p : placed())
    if (p.out.id == display) return modes_->switchMode(p.out, mode);
  return -1;
}

std::vector<uint32_t> WlrootsDisplays::displaysWithPoint(Point pt) {
  std::vector<uint32_t> ids;
  for (const auto& p : placed())
    if (p.bounds.contains(pt)) ids.push_back(p.out.id);
  return ids;
}

}  // namespace lumaric
