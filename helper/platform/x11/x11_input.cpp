#include "platform/x11/x11_input.h"

#include "platform/x11/x11_display_layout.h"

namespace lumaric {

// Holds nothing yet: events will go through XTest on the shared connection.
std::shared_ptr<EventSource> X11Input::createEventSource() { return std::make_shared<EventSource>(); }

// Event injection is not built yet: every event is reported as not made.
bool X11Input::post(EventSource*, const InputEvent&) { return false; }

std::optional<Point> X11Input::mouseLocation() {
  xcb_connection_t* c = x_.conn();
  if (!c) return std::nullopt;
  Point root;
  {
    std::lock_guard<std::mutex> lock(pointerMu_);
    if (!motion_) motion_ = std::make_unique<PointerMotionWatch>();
    auto now = std::chrono::steady_clock::now();
    uint64_t moves = motion_->moves();
    if (lastRoot_ && motion_->working() && moves == motionSeen_ && now - lastRootAt_ < std::chrono::milliseconds(100)) {
      root = *lastRoot_;
    } else {
      XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr));
      if (!p) return std::nullopt;
      root = {double(p->root_x), double(p->root_y)};
      lastRoot_ = root;
      lastRootAt_ = now;
      motionSeen_ = moves;
    }
  }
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
  return Point{root.x - main.x, root.y - main.y};
}

}  // namespace lumaric
