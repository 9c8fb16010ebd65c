#pragma once
// The focus probe started by a click that carries a "probe" number: it tells
// the phone, with "@focus" event lines, whether the click put the keyboard
// focus into a text input and where that input lies.
//
// NOT BUILT YET: probeFocus is a hook that does nothing; it writes no line.
// The accessibility work fills it in (polls of the focused element, the
// preliminary and final "@focus" lines, the enhanced-interface switch).
#include <cstdint>
#include <functional>
#include <optional>

#include "dispatch.h"
#include "platform/geometry.h"
#include "platform/platform.h"

namespace lumaric {

// Starts the probe numbered `probe` and returns at once. `bounds` is the
// pointer's rectangle function (called only once a text input is found);
// `pid` the streamed window's owner, none in display and pattern streams
// (the probe then follows the frontmost application). Called on the command
// reader thread; the probe itself is to run on the global queue.
void probeFocus(Platform& os, Dispatch& queues, int64_t probe, std::function<Rect()> bounds,
                std::optional<int32_t> pid);

}  // namespace lumaric
