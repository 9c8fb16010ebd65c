#pragma once
// Counts pointer motion on the whole screen through XInput 2 raw motion
// events, on a connection and thread of its own, so that a still pointer can
// be answered without asking the server.
#include <atomic>
#include <cstdint>
#include <thread>

#include <xcb/xcb.h>

namespace lumaric {

class PointerMotionWatch {
 public:
  PointerMotionWatch();  // connects to $DISPLAY; see working()
  ~PointerMotionWatch();
  PointerMotionWatch(const PointerMotionWatch&) = delete;
  PointerMotionWatch& operator=(const PointerMotionWatch&) = delete;

  // Whether motion is being counted (the server has XInput 2 and the
  // connection is alive); when false, moves() tells nothing.
  bool working() const { return working_.load(); }
  // Raw motion events seen so far.
  uint64_t moves() const { return moves_.load(); }

 private:
  void run();
  xcb_connection_t* c_ = nullptr;
  std::atomic<bool> working_{false};
  std::atomic<uint64_t> moves_{0};
  std::thread thread_;
};

}  // namespace lumaric
