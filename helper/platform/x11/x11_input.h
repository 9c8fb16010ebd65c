#pragma once
// Synthetic input (XTest injection comes later) and the pointer location.
#include <chrono>
#include <mutex>

#include "platform/geometry.h"
#include "platform/input.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11Input : public Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}
  std::shared_ptr<EventSource> createEventSource() override;
  bool post(EventSource* src, const InputEvent& ev) override;
  Point mouseLocation() override;

 private:
  X11Connection& x_;
  // The main display's rectangle, re-read at most once a second: the pointer
  // is sampled about 60 times a second and the layout rarely changes.
  std::mutex mainMu_;
  Rect main_;
  std::chrono::steady_clock::time_point mainRead_{};
};

}  // namespace lumaric
