#include "platform/x11/x11_window_layer.h"

#include <algorithm>

namespace lumaric {

int64_t windowLayer(const xcb_ewmh_connection_t& e, const WindowFacts& f) {
  int64_t layer = 0;
  // _NET_WM_WINDOW_TYPE lists types in order of preference: the first known one counts.
  for (xcb_atom_t t : f.types) {
    if (t == e._NET_WM_WINDOW_TYPE_NORMAL || t == e._NET_WM_WINDOW_TYPE_DIALOG || t == e._NET_WM_WINDOW_TYPE_UTILITY ||
        t == e._NET_WM_WINDOW_TYPE_SPLASH)
      layer = 0;
    else if (t == e._NET_WM_WINDOW_TYPE_TOOLBAR || t == e._NET_WM_WINDOW_TYPE_MENU)
      layer = 3;
    else if (t == e._NET_WM_WINDOW_TYPE_DOCK)
      layer = 20;
    else if (t == e._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || t == e._NET_WM_WINDOW_TYPE_POPUP_MENU ||
             t == e._NET_WM_WINDOW_TYPE_COMBO)
      layer = 101;
    else if (t == e._NET_WM_WINDOW_TYPE_NOTIFICATION)
      layer = 102;
    else if (t == e._NET_WM_WINDOW_TYPE_TOOLTIP || t == e._NET_WM_WINDOW_TYPE_DND)
      layer = 500;
    else if (t == e._NET_WM_WINDOW_TYPE_DESKTOP)
      layer = kDesktopLayer;
    else
      continue;
    break;
  }
  if (f.hasState(e._NET_WM_STATE_ABOVE) && layer != kDesktopLayer) layer = std::max<int64_t>(layer, 3);
  return layer;
}

}  // namespace lumaric
