#include "platform/linux/click_count.h"

#include <algorithm>
#include <cstdlib>

namespace lumaric {

int64_t ClickCounter::press(MouseButton button, int32_t x, int32_t y, int64_t clickCount, Clock::time_point now) {
  // Clicks this press continues: none unless the last click of this button,
  // just before and at the same spot, already counted up to here (a phone
  // that sends the first click of a double click on its own).
  int64_t already = 0;
  if (last_ && last_->button == button && now - last_->at < kDoubleClickTime &&
      std::abs(int64_t(last_->x) - x) <= kDoubleClickDistance &&
      std::abs(int64_t(last_->y) - y) <= kDoubleClickDistance && clickCount > 1 && last_->count == clickCount - 1)
    already = last_->count;
  last_ = Click{button, x, y, std::max<int64_t>(clickCount, 1), now};
  return std::max<int64_t>(0, std::min(clickCount, kMaxClicks) - 1 - already);
}

void ClickCounter::release(MouseButton button, Clock::time_point now) {
  if (last_ && last_->button == button) last_->at = now;
}

}  // namespace lumaric
