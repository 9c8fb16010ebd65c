#pragma once
// Keeping the display awake, and the session's lock state.
#include "helper.h"

namespace lumaric {

inline constexpr const char* kActivityName = "Vemo remote view";

// Declares user activity; with `hold` also keeps the display awake until the
// process ends (one assertion and one 30 s activity timer per process).
void wakeDisplay(Helper& h, bool hold);

// Whether the login session's screen is locked; false when nobody can tell.
bool screenLocked(Helper& h);

}  // namespace lumaric
