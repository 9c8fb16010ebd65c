#pragma once
// Window layers from EWMH window types and states.
#include <cstdint>

#include <xcb/xcb_ewmh.h>

#include "platform/x11/x11_window_facts.h"

namespace lumaric {

// The layer numbers follow the original platform's window levels, so that the
// core's rule "layer 0 = ordinary application window" holds:
//   normal, dialog, utility, splash, untyped        0
//   toolbar, torn-off menu, _NET_WM_STATE_ABOVE     3    (floating level)
//   dock                                            20   (dock level)
//   dropdown, popup menu, combo box list            101  (pop-up menu level)
//   notification                                    102  (overlay level)
//   tooltip, drag and drop                          500  (dragging level)
//   desktop                                         -2147483623 (desktop level)
// ABOVE raises a window to at least 3; it never lowers a higher type.
int64_t windowLayer(const xcb_ewmh_connection_t& e, const WindowFacts& f);

inline constexpr int64_t kDesktopLayer = -2147483623;

}  // namespace lumaric
