#pragma once
// Asking the window manager to activate client windows (_NET_ACTIVE_WINDOW),
// shared by application activation and raising one window.
#include <vector>

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"

namespace lumaric {

// Sends one activation request per window, in order (the last one ends up in
// front and focused). Returns whether the requests reached the server.
bool requestActivation(X11Connection& x, const std::vector<xcb_window_t>& windows);

}  // namespace lumaric
