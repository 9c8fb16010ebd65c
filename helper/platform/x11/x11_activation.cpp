#include "platform/x11/x11_activation.h"

#include "platform/x11/x11_server_time.h"

namespace lumaric {

bool requestActivation(X11Connection& x, const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = x.conn();
  if (!c || windows.empty()) return false;
  xcb_ewmh_connection_t* e = x.ewmh();
  // Source indication 2: the request comes from a pager-like tool acting for
  // the user, which window managers honour without focus-stealing checks; a
  // real timestamp keeps them from discarding it as stale.
  const xcb_timestamp_t now = serverTime(x);
  for (xcb_window_t w : windows) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = e->_NET_ACTIVE_WINDOW;
    ev.data.data32[0] = 2;  // source indication
    ev.data.data32[1] = now;
    xcb_send_event(c, 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
  }
  return xcb_flush(c) > 0;
}

}  // namespace lumaric
