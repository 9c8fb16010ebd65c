#pragma once
// Display resolution levels: which modes a display may step down to, which
// one a level picks, and the answers written as "@scale" lines.
// Streamer::setScale, which walks a switch through, lives in scale.cpp.
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/displays.h"

namespace lumaric::scale {

// Polls of the display's bounds after a switch, and the pause before each.
constexpr int kSwitchPolls = 20;
constexpr int64_t kSwitchPollMs = 100;
// Narrower modes are never offered: the desktop would not lay out.
constexpr double kMinWidth = 800;
// Largest difference of width / height from the original's.
constexpr double kMaxAspectDifference = 0.03;

bool isHighResolution(const DisplayMode& m);

// The modes a display whose original mode is `original` can step down to,
// widest first: usable for the desktop, narrower than the original but at
// least kMinWidth points, of the original's resolution kind and aspect; of
// modes of one width the first in the system's order.
std::vector<DisplayMode> candidates(const std::vector<DisplayMode>& modes, const DisplayMode& original);

// Candidate number min(size, level), counting from 1; nothing without
// candidates or for a level below 1.
std::optional<DisplayMode> stepDown(const std::vector<DisplayMode>& candidates, int64_t level);

// The answers; sizes are whole points.
nlohmann::json pendingResult(int64_t level);
nlohmann::json noModeResult();
nlohmann::json noLowerModeResult(const DisplayMode& original);
nlohmann::json refusedResult(int32_t code);
nlohmann::json successResult(int64_t level, const DisplayMode& target, const DisplayMode& original);

}  // namespace lumaric::scale
