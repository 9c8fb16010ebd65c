#include "platform/x11/x11_displays.h"

#include "platform/x11/x11_display_layout.h"

namespace lumaric {
namespace {

// CoreGraphics' kCGErrorNotImplemented: the caller reports a failed switch.
constexpr int32_t kNotImplemented = 1006;

const DisplayInfo* find(const DisplayLayout& l, uint32_t id) {
  for (const auto& d : l.displays)
    if (d.id == id) return &d;
  return nullptr;
}

Rect globalRect(const DisplayLayout& l, const DisplayInfo& d) {
  Point o = l.toGlobal(d.rootRect.x, d.rootRect.y);
  return {o.x, o.y, d.rootRect.width, d.rootRect.height};
}

}  // namespace

std::vector<uint32_t> X11Displays::activeDisplays(uint32_t max) {
  std::vector<uint32_t> ids;
  for (const auto& d : readDisplayLayout(x_).displays) {
    if (ids.size() >= max) break;
    ids.push_back(d.id);
  }
  return ids;
}

uint32_t X11Displays::mainDisplay() {
  auto l = readDisplayLayout(x_);
  return l.displays.empty() ? 0 : l.displays.front().id;
}

Rect X11Displays::bounds(uint32_t display) {
  auto l = readDisplayLayout(x_);
  const DisplayInfo* d = find(l, display);
  return d ? globalRect(l, *d) : Rect{};
}

std::optional<DisplayMode> X11Displays::currentMode(uint32_t display) {
  auto l = readDisplayLayout(x_);
  const DisplayInfo* d = find(l, display);
  return d ? d->current : std::nullopt;
}

// Every RandR mode of the output; there are no HiDPI twins on X11, so
// `includeDuplicateLowRes` changes nothing.
std::vector<DisplayMode> X11Displays::allModes(uint32_t display, bool) {
  auto l = readDisplayLayout(x_);
  const DisplayInfo* d = find(l, display);
  return d ? d->modes : std::vector<DisplayMode>{};
}

// Mode switching (with the restore when the process ends) is not built yet.
int32_t X11Displays::switchMode(uint32_t, const DisplayMode&) { return kNotImplemented; }

std::vector<uint32_t> X11Displays::displaysWithPoint(Point p) {
  std::vector<uint32_t> ids;
  auto l = readDisplayLayout(x_);
  for (const auto& d : l.displays)
    if (globalRect(l, d).contains(p)) ids.push_back(d.id);
  return ids;
}

}  // namespace lumaric
