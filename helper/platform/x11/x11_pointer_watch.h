#pragma once
// Counts pointer motion on the whole screen through XInput 2 raw motion
// events, and tells watchers of it and of cursor image changes (XFixes), on a
// connection and thread of its own, so that a still pointer can be answered
// without asking the server.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
  // Calls `fn` on the watch's thread for every raw motion and cursor image
  // change until the handle is released (it may outlive the watch).
  std::shared_ptr<void> addWatcher(std::function<void()> fn);

 private:
  struct Watchers {
    std::mutex mu;
    uint64_t next = 0;
    std::map<uint64_t, std::function<void()>> fns;
  };
  void run();
  xcb_connection_t* c_ = nullptr;
  uint8_t cursorEvent_ = 0;  // XFixes' CursorNotify code; 0 without XFixes
  std::atomic<bool> working_{false};
  std::atomic<uint64_t> moves_{0};
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
  std::thread thread_;
};

}  // namespace lumaric
