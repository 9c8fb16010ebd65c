#pragma once
// Synthetic input (XTest injection comes later) and the pointer location.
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
};

}  // namespace lumaric
