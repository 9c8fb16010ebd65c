#pragma once
// Synthetic input (XTest injection comes later) and the pointer location.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/geometry.h"
#include "platform/input.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_pointer_watch.h"

namespace lumaric {

class X11Input : public Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}
  std::shared_ptr<EventSource> createEventSource() override;
  bool post(EventSource* src, const InputEvent& ev) override;
  std::optional<Point> mouseLocation() override;

 private:
  X11Connection& x_;
  // The main display's rectangle, re-read at most once a second: the pointer
  // is sampled about 60 times a second and the layout rarely changes.
  std::mutex mainMu_;
  Rect main_;
  std::chrono::steady_clock::time_point mainRead_{};
  // A still pointer is answered from the last reading; it is read again on
  // motion, and at least ten times a second for warps, which make no motion.
  std::mutex pointerMu_;
  std::unique_ptr<PointerMotionWatch> motion_;
  uint64_t motionSeen_ = 0;
  std::optional<Point> lastRoot_;
  std::chrono::steady_clock::time_point lastRootAt_{};
};

}  // namespace lumaric
