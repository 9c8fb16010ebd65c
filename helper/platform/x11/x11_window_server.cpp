#include "platform/x11/x11_window_server.h"

#include <algorithm>
#include <cmath>

#include "platform/x11/x11_activation.h"
#include "platform/linux/app_identity.h"
#include "platform/x11/x11_display_layout.h"
#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_window_layer.h"

namespace lumaric {
namespace {

// _NET_MOVERESIZE_WINDOW's first word: gravity, which members are given, and
// who asks (2: a tool acting for the user, honoured like the user's own).
constexpr uint32_t kNorthWestGravity = 1, kStaticGravity = 10;
constexpr uint32_t kHasX = 1u << 8, kHasY = 1u << 9, kHasWidth = 1u << 10, kHasHeight = 1u << 11;
constexpr uint32_t kSourceUser = 2u << 12;

int32_t pixels(double v) { return int32_t(std::lround(std::clamp(v, -1.0e6, 1.0e6))); }

// Whether an EWMH window manager runs: the root names a check window that
// names itself.
bool ewmhManagerRuns(X11Connection& x) {
  auto check = windowProperty(x, x.root(), x.ewmh()->_NET_SUPPORTING_WM_CHECK);
  return check && windowProperty(x, *check, x.ewmh()->_NET_SUPPORTING_WM_CHECK) == check;
}

// Whether the window manager lists `atom` among what it supports.
bool managerSupports(X11Connection& x, xcb_atom_t atom) {
  xcb_ewmh_get_atoms_reply_t supported;
  xcb_ewmh_connection_t* e = x.ewmh();
  if (!xcb_ewmh_get_supported_reply(e, xcb_ewmh_get_supported(e, 0), &supported, nullptr)) return false;
  bool found =
      std::find(supported.atoms, supported.atoms + supported.atoms_len, atom) != supported.atoms + supported.atoms_len;
  xcb_ewmh_get_atoms_reply_wipe(&supported);
  return found;
}

WindowInfo entryFor(const xcb_ewmh_connection_t& e, const WindowFacts& f, const DisplayLayout& layout, bool onScreen) {
  WindowInfo w;
  w.number = f.window;
  w.layer = windowLayer(e, f);
  // The frame the window manager draws around the client, in global points.
  FrameExtents ext = f.extents.value_or(FrameExtents{});
  Point origin = layout.toGlobal(double(f.rootX) - ext.left, double(f.rootY) - ext.top);
  w.bounds = Rect{origin.x, origin.y, double(f.width) + ext.left + ext.right, double(f.height) + ext.top + ext.bottom};
  if (f.pid) w.ownerPid = *f.pid;
  if (f.transientFor) w.transientFor = int64_t(*f.transientFor);
  w.name = f.title;
  w.ownerName = identifyApp(f.appHints()).name;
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

namespace lumaric {

bool X11WindowServer::setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) {
  xcb_connection_t* c = x_.conn();
  if (!c || number == 0 || number == x_.root()) return false;
  auto facts = readWindowFacts(x_, {xcb_window_t(number)});
  if (facts.empty() || !facts.front().exists) return false;
  const WindowFacts& f = facts.front();
  const bool managed = ewmhManagerRuns(x_);
  if (managed) {
    auto clients = windowListProperty(x_, x_.ewmh()->_NET_CLIENT_LIST);
    if (std::find(clients.begin(), clients.end(), xcb_window_t(number)) == clients.end()) return false;
  }
  // The frame is the client plus the decorations the window manager names
  // in _NET_FRAME_EXTENTS. With north-west gravity it puts the frame's
  // top-left corner at the asked point itself, whatever its decorations and
  // the client's own border (static gravity names the client's outer
  // corner: a client that had a border before it was managed, as Xt
  // applications do, would land that many pixels off, and every move and
  // move back would drift by it). A window without extents is listed by its
  // client rectangle: there static gravity puts that rectangle where asked,
  // as the list will read it. The size asked is the client's: the frame
  // size less the decorations.
  FrameExtents ext = f.extents.value_or(FrameExtents{});
  Point root = origin ? readDisplayLayout(x_).toRoot(*origin) : Point{};
  uint32_t cw = 1, ch = 1;
  if (size) {
    cw = uint32_t(std::max(1, pixels(size->width) - ext.left - ext.right));
    ch = uint32_t(std::max(1, pixels(size->height) - ext.top - ext.bottom));
  }
  if (managed && managerSupports(x_, x_.ewmh()->_NET_MOVERESIZE_WINDOW)) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = number;
    ev.type = x_.ewmh()->_NET_MOVERESIZE_WINDOW;
    ev.data.data32[0] = (f.extents ? kNorthWestGravity : kStaticGravity) | kSourceUser | (origin ? kHasX | kHasY : 0) |
                        (size ? kHasWidth | kHasHeight : 0);
    ev.data.data32[1] = uint32_t(pixels(root.x));
    ev.data.data32[2] = uint32_t(pixels(root.y));
    ev.data.data32[3] = cw;
    ev.data.data32[4] = ch;
    xcb_send_event(c, 0, x_.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    return xcb_flush(c) > 0;
  }
  // No window manager: the client window is the frame, configured directly
  // (its parent is the root, so root pixels are its coordinates). Its frame
  // starts inside its border while a configured position names the corner
  // outside it: the border comes off. A window manager without the EWMH
  // request gets the same as a configure request, with the client's
  // position worked out for static gravity (inside the decorations).
  uint16_t mask = 0;
  uint32_t values[4];
  int n = 0;
  if (origin) {
    const int32_t border = managed ? 0 : int32_t(f.borderWidth);
    mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    values[n++] = uint32_t(pixels(root.x) + ext.left - border);
    values[n++] = uint32_t(pixels(root.y) + ext.top - border);
  }
  if (size) {
    mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    values[n++] = cw;
    values[n++] = ch;
  }
  if (!mask) return true;
  xcb_configure_window(c, number, mask, values);
  return xcb_flush(c) > 0;
}

}  // namespace lumaric
