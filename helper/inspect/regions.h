#pragma once
// How a window is divided, from its accessibility tree alone: its
// side-by-side panes, up to six, each classified as "browser", "chat" (with
// the text input in its lower part), "list" or "pane".
#include <cstdint>

#include <nlohmann/json.hpp>

#include "helper.h"
#include "platform/geometry.h"

namespace lumaric {

inline constexpr size_t kMaxRegions = 6;
inline constexpr size_t kMaxTreeLines = 301;

// {"x", "y", "w", "h"} of a rectangle.
nlohmann::ordered_json rectJson(const Rect& r);

// The answer for window `win` of process `pid` with frame `frame`:
// {"window", "regions", "nodes"} and, with `debug`, "inputs" and "tree".
// Region objects are {"kind", "rect", "title"} plus "input" for a chat.
// Never fails: a window without a usable tree is one region covering it.
// Switches the process's web accessibility on first (enableWebAX). Keeps all
// its state in the call; any thread.
nlohmann::ordered_json windowRegions(Helper& h, int32_t pid, const AxElement& win, const Rect& frame, bool debug);

// The "regions [target] [debug]" subcommand: one JSON line, status 0.
int regionsCommand(Helper& h);

}  // namespace lumaric
