#pragma once
// Pixel scrolling turned into wheel steps, which is all X clients understand
// from a synthetic pointer (buttons 4/5 up/down, 6/7 left/right).
#include <cstdint>

namespace lumaric {

// One wheel step stands for this many pixels. A wheel notch scrolls about
// 50 to 70 pixels in the common toolkits: Qt scrolls three lines (about 50 to
// 60 px at usual font sizes), GTK 3 the page size to the power 2/3 (about
// 70 px for a 600 px page), Chromium on Linux about 53 px, Firefox three lines
// too. 50 px keeps a flick on the phone from overshooting on every toolkit.
inline constexpr int kPixelsPerWheelStep = 50;
// At most this many steps per axis and event (5000 px); the rest of a larger
// amount is dropped, not carried, so a wild amount cannot post millions of
// clicks now or later.
inline constexpr int kMaxWheelStepsPerEvent = 100;

// Carries what is left of each axis after whole steps from one scroll to the
// next, so that many small scrolls add up to the steps of one large one.
// Not thread-safe: the owner holds a lock.
class WheelAccumulator {
 public:
  struct Steps {
    int vertical = 0;    // positive: up (button 4), negative: down (button 5)
    int horizontal = 0;  // positive: left (button 6), negative: right (button 7)
  };
  Steps add(int32_t pixelsY, int32_t pixelsX);
  int64_t remainderY() const { return restY_; }
  int64_t remainderX() const { return restX_; }

 private:
  static int take(int64_t& rest, int32_t pixels);
  int64_t restY_ = 0, restX_ = 0;
};

}  // namespace lumaric
