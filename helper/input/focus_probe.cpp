#include "input/focus_probe.h"

namespace lumaric {

void probeFocus(Platform&, Dispatch&, int64_t, std::function<Rect()>, std::optional<int32_t>) {
  // Hook: the probe is not built yet, so a click with "probe" gets no
  // "@focus" answer.
}

}  // namespace lumaric
