#pragma once
// A current X server timestamp, for requests that window managers judge by
// time (activation): the ICCCM way, from a PropertyNotify on a window of ours.
#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"

namespace lumaric {

// The server's time now; XCB_CURRENT_TIME when it cannot be had.
xcb_timestamp_t serverTime(X11Connection& x);

}  // namespace lumaric
