#include "platform/linux/wheel.h"

namespace lumaric {

int WheelAccumulator::take(int64_t& rest, int32_t pixels) {
  rest += pixels;
  // Whole steps towards zero; the remainder keeps the sign of the total.
  int64_t steps = rest / kPixelsPerWheelStep;
  rest -= steps * kPixelsPerWheelStep;
  if (steps > kMaxWheelStepsPerEvent) steps = kMaxWheelStepsPerEvent;
  if (steps < -kMaxWheelStepsPerEvent) steps = -kMaxWheelStepsPerEvent;
  return int(steps);
}

WheelAccumulator::Steps WheelAccumulator::add(int32_t pixelsY, int32_t pixelsX) {
  return {take(restY_, pixelsY), take(restX_, pixelsX)};
}

}  // namespace lumaric
