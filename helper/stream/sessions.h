#pragma once
// The streaming subcommands. Each sets its session up and hands the main
// thread to the main loop; the process ends through the session's exit paths.
#include <cstdint>
#include <optional>

#include "helper.h"

namespace lumaric {

int runWindowStream(Helper& h, uint32_t windowId, int64_t fps);
int runDisplayStream(Helper& h, std::optional<uint32_t> displayId, int64_t fps);
int runPatternStream(Helper& h, int64_t fps);

}  // namespace lumaric
