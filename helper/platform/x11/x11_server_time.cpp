#include "platform/x11/x11_server_time.h"

#include <poll.h>

#include <chrono>

namespace lumaric {

xcb_timestamp_t serverTime(X11Connection& x) {
  xcb_connection_t* c = x.conn();
  if (!c) return XCB_CURRENT_TIME;
  xcb_window_t w = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  // A zero-length append changes nothing but still reports the time.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  // Other threads share the connection and never wait for events, so the
  // notification arrives here; give up after a short while all the same.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (time == XCB_CURRENT_TIME && std::chrono::steady_clock::now() < deadline) {
    XReply<xcb_generic_event_t> ev(xcb_poll_for_event(c));
    if (!ev) {
      if (xcb_connection_has_error(c)) break;
      pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&pfd, 1, 20);
      continue;
    }
    if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
      if (p->window == w) time = p->time;
    }
  }
  xcb_destroy_window(c, w);
  xcb_flush(c);
  return time;
}

}  // namespace lumaric
