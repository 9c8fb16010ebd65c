#include "platform/x11/x11_input.h"

#include "platform/x11/x11_display_layout.h"

namespace lumaric {

// Holds nothing yet: events will go through XTest on the shared connection.
std::shared_ptr<EventSource> X11Input::createEventSource() { return std::make_shared<EventSource>(); }

// Event injection is not built yet: every event is reported as not made.
bool X11Input::post(EventSource*, const InputEvent&) { return false; }

Point X11Input::mouseLocation() {
  xcb_connection_t* c = x_.conn();
  if (!c) return {};
  XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr));
  if (!p) return {};
  Rect main;
  {
    std::lock_guard<std::mutex> lock(mainMu_);
    auto now = std::chrono::steady_clock::now();
    if (mainRead_ == std::chrono::steady_clock::time_point{} || now - mainRead_ >= std::chrono::seconds(1)) {
      main_ = readDisplayLayout(x_).mainRootRect();
      mainRead_ = now;
    }
    main = main_;
  }
  // Bottom-left origin of the main display, y growing upwards.
  return {double(p->root_x) - main.x, main.height - (double(p->root_y) - main.y)};
}

}  // namespace lumaric
