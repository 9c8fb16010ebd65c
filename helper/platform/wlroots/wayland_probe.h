#pragma once
// What a Wayland compositor offers, asked before a backend is chosen.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumaric {

// The interface names the compositor of WAYLAND_DISPLAY (else the default
// display) announces; nothing when none answers within `timeout`. Connects,
// asks, and disconnects again.
std::optional<std::vector<std::string>> probeWaylandGlobals(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace lumaric
