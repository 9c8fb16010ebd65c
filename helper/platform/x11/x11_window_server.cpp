#include "platform/x11/x11_window_server.h"

#include <algorithm>

#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_app_identity.h"
#include "platform/x11/x11_display_layout.h"
#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_window_layer.h"

namespace lumaric {
namespace {

WindowInfo entryFor(const xcb_ewmh_connection_t& e, const WindowFacts& f, const DisplayLayout& layout, bool onScreen) {
  WindowInfo w;
  w.number = f.window;
  w.layer = windowLayer(e, f);
  // The frame the window manager draws around the client, in global points.
  FrameExtents ext = f.extents.value_or(FrameExtents{});
  Point origin = layout.toGlobal(double(f.rootX) - ext.left, double(f.rootY) - ext.top);
  w.bounds = Rect{origin.x, origin.y, double(f.width) + ext.left + ext.right, double(f.height) + ext.top + ext.bottom};
  if (f.pid) w.ownerPid = *f.pid;
  w.name = f.title;
  w.ownerName = identifyApp(f).name;
  w.onScreen = onScreen;
  return w;
}

}  // namespace

std::optional<std::vector<WindowInfo>> X11WindowServer::windowList(uint32_t options, uint32_t relativeTo) {
  using namespace windowlist;
  xcb_connection_t* c = x_.conn();
  if (!c) return std::nullopt;
  const xcb_ewmh_connection_t& e = *x_.ewmh();

  std::vector<xcb_window_t> windows;
  if (options & kIncludingWindow) {
    windows = {xcb_window_t(relativeTo)};
  } else {
    // Stacking order is bottom to top; the list is front to back.
    windows = windowListProperty(x_, e._NET_CLIENT_LIST_STACKING);
    std::reverse(windows.begin(), windows.end());
  }
  DisplayLayout layout = readDisplayLayout(x_);
  std::vector<WindowInfo> list;
  for (const auto& f : readWindowFacts(x_, windows)) {
    if (!f.exists) continue;
    const bool onScreen = f.viewable && !f.hasState(e._NET_WM_STATE_HIDDEN);
    if ((options & kOnScreenOnly) && !onScreen) continue;
    if ((options & kExcludeDesktopElements) && f.hasType(e._NET_WM_WINDOW_TYPE_DESKTOP)) continue;
    list.push_back(entryFor(e, f, layout, onScreen));
  }
  return list;
}

bool X11WindowServer::raiseWindow(uint32_t number) {
  if (!x_.conn()) return false;
  // Only managed client windows: the window manager ignores requests for others.
  auto clients = windowListProperty(x_, x_.ewmh()->_NET_CLIENT_LIST);
  if (std::find(clients.begin(), clients.end(), xcb_window_t(number)) == clients.end()) return false;
  return requestActivation(x_, {xcb_window_t(number)});
}

}  // namespace lumaric
