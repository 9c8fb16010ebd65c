#pragma once
// The focus probe started by a click that carries a "probe" number: it tells
// the phone, with "@focus" event lines, whether the click put the keyboard
// focus into a text input and where that input lies.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "helper.h"
#include "platform/geometry.h"

namespace lumaric {

// The pauses before each of the seven polls, in milliseconds.
inline constexpr std::array<int64_t, 7> kFocusPollDelaysMs = {150, 120, 150, 200, 250, 300, 350};
// The pause after switching an application's enhanced interface on.
inline constexpr int64_t kEnhancedPauseMs = 300;

// Switches the application's enhanced interface on, once per process id and
// run (then pauses); later calls for the same process do nothing. Any thread.
void enhanceOnce(Helper& h, int32_t pid);

// The probe itself, on the calling thread: seven polls of the focused
// element, the preliminary line before the second, the final line at the end
// (or as soon as a text input is found). An element takes text when its role
// or subrole is a text role, it has an editable ancestor, or (unless it is a
// control or a web area) its value is settable. A frame or target rectangle
// that is empty or not finite counts as none, so the line is always valid
// JSON. Each "@focus" line goes to `emit`.
void runFocusProbe(Helper& h, int64_t probe, const std::function<Rect()>& bounds, std::optional<int32_t> pid,
                   const std::function<void(const std::string&)>& emit);

// Starts the probe numbered `probe` beside everything else (on a thread of
// its own, so that several run at once and none holds up the queues) and
// returns at once; its lines go to standard error. `bounds` is the pointer's rectangle
// function (called only once a text input is found); `pid` the streamed
// window's owner, none in display and pattern streams (the probe then
// follows the frontmost application at each poll).
void probeFocus(Helper& h, int64_t probe, std::function<Rect()> bounds, std::optional<int32_t> pid);

}  // namespace lumaric
