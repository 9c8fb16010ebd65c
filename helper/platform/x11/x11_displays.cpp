#include "platform/x11/x11_displays.h"

#include <algorithm>

#include <xcb/randr.h>

#include "platform/x11/x11_display_layout.h"
#include "platform/x11/x11_mode_switch.h"

namespace lumaric {
namespace {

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

std::optional<DisplayMode> X11Displays::originalMode(uint32_t display) {
  auto l = readDisplayLayout(x_);
  const DisplayInfo* d = find(l, display);
  if (!d) return std::nullopt;
  xcb_connection_t* c = x_.conn();
  if (!c) return d->current;
  for (const auto& o : x11modes::readOriginals(c, x_.root())) {
    if (o.output != display) continue;
    for (const auto& m : d->modes)
      if (m.id == o.mode) return m;
  }
  return d->current;
}

// Every RandR mode of the output, in the output's order (preferred first);
// there are no HiDPI twins on X11, so `includeDuplicateLowRes` changes nothing.
std::vector<DisplayMode> X11Displays::allModes(uint32_t display, bool) {
  auto l = readDisplayLayout(x_);
  const DisplayInfo* d = find(l, display);
  if (!d) return {};
  std::vector<DisplayMode> modes = d->modes;
  xcb_connection_t* c = x_.conn();
  if (!c) return modes;
  XReply<xcb_randr_get_screen_size_range_reply_t> range(
      xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, x_.root()), nullptr));
  if (range)
    for (auto& m : modes)
      if (m.pixelWidth > range->max_width || m.pixelHeight > range->max_height) m.usableForDesktopGUI = false;
  return modes;
}

// Records the output's original mode (unless a helper already did), makes
// sure the restore guard runs, then switches; all under a server grab so that
// two helpers never record over each other. A switch back to the recorded
// mode clears the record.
int32_t X11Displays::switchMode(uint32_t display, const DisplayMode& mode) {
  std::lock_guard g(switchMu_);
  xcb_connection_t* c = x_.conn();
  if (!c) return x11modes::kCannotComplete;
  if (!x11modes::hasRandr12(c)) return x11modes::kNotImplemented;
  if (!guard_.ensure()) return x11modes::kCannotComplete;
  const xcb_window_t root = x_.root();
  int32_t rc;
  {
    x11modes::ServerGrab grab(c);
    auto originals = x11modes::readOriginals(c, root);
    auto mine = std::find_if(originals.begin(), originals.end(), [&](const auto& o) { return o.output == display; });
    bool recorded = false;
    if (mine == originals.end()) {
      auto cur = x11modes::crtcMode(c, root, display);
      if (!cur) return x11modes::kIllegalArgument;
      originals.push_back({display, *cur});
      mine = originals.end() - 1;
      recorded = true;
      x11modes::writeOriginals(c, root, originals);
    }
    const uint32_t original = mine->mode;
    rc = x11modes::setOutputMode(c, root, display, uint32_t(mode.id));
    if ((rc == 0 && mode.id == original) || (rc != 0 && recorded)) {
      originals.erase(mine);
      x11modes::writeOriginals(c, root, originals);
    }
  }
  x11modes::sync(c);
  return rc;
}

std::vector<uint32_t> X11Displays::displaysWithPoint(Point p) {
  std::vector<uint32_t> ids;
  auto l = readDisplayLayout(x_);
  for (const auto& d : l.displays)
    if (globalRect(l, d).contains(p)) ids.push_back(d.id);
  return ids;
}

bool x11CanSwitchModes(X11Connection& x) {
  xcb_connection_t* c = x.conn();
  if (!c || !x11modes::hasRandr12(c)) return false;
  for (const auto& d : readDisplayLayout(x).displays)
    if (d.id != x.root() && d.modes.size() > 1) return true;
  return false;
}

}  // namespace lumaric
