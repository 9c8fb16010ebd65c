#pragma once
// Click counts on desktops whose synthetic input has none (XTest, Wayland's
// virtual pointer): a client counts a double click itself, from presses of
// one button close together in time and place. A press with a click count of
// n > 1 is therefore preceded by n - 1 press and release pairs at its point,
// fewer when the clicks just posted there already count up to n - 1 (a caller
// that posts each click of a double click with its own count). The clients'
// double-click time is far above the few milliseconds the extra pairs take.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/input.h"

namespace lumaric {

// Not thread-safe: the owner holds a lock.
class ClickCounter {
 public:
  using Clock = std::chrono::steady_clock;

  // Shorter than the double-click time of GTK (400 ms) and Qt (400 ms): a
  // press within it of the last click's release continues that click.
  static constexpr std::chrono::milliseconds kDoubleClickTime{350};
  // At most this far from the last click on either axis, in the backend's
  // pixels, a press continues it.
  static constexpr int kDoubleClickDistance = 4;
  // Click counts beyond this are posted as this many clicks.
  static constexpr int64_t kMaxClicks = 16;

  // A press of `button` at (x, y) with `clickCount`, at `now`: the number of
  // press and release pairs to post before the press itself.
  int64_t press(MouseButton button, int32_t x, int32_t y, int64_t clickCount, Clock::time_point now);
  // A release of `button` at `now`, whatever its count: one release.
  void release(MouseButton button, Clock::time_point now);

 private:
  struct Click {
    MouseButton button;
    int32_t x, y;
    int64_t count;
    Clock::time_point at;  // of its release (of the press until then)
  };
  std::optional<Click> last_;
};

}  // namespace lumaric
