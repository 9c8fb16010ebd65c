#pragma once
// The "fit" and "unfit" commands of a window session, and the restore at its
// end: PhoneFit's work, the picture following the new size, and the "@fit"
// answers. All on the main queue.
#include <memory>

#include "input/phone_fit.h"
#include "input/window_target.h"
#include "stream/commands.h"
#include "stream/streamer.h"

namespace lumaric {

// "@fit {"ok":true,"restored":true}", the answer to every "unfit".
inline constexpr const char* kFitRestoredLine = "@fit {\"ok\":true,\"restored\":true}";

// Fits the target's window to the asked size (exact false), refreshes the
// target, has the picture follow a fit that reached a size, and writes
// "@fit" with the result.
void fitCommand(PhoneFit& fit, WindowTarget& target, Streamer& s, const cmd::Fit& c);

// Puts the fitted window back: with nothing remembered, the frame saved by
// an earlier process for the target's window is adopted first; the picture
// follows the restored size. Writes kFitRestoredLine in every case.
// `target` may be null (a session whose window was not listed).
void unfitCommand(PhoneFit& fit, WindowTarget* target, Streamer& s);

// Wires fit, unfit and the end-of-input restore into a session's hooks.
void addFitHooks(SessionHooks& hooks, std::shared_ptr<PhoneFit> fit, std::shared_ptr<WindowTarget> target,
                 std::shared_ptr<Streamer> s);

}  // namespace lumaric
