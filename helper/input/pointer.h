#pragma once
// The session's pointer and keyboard handler: what the taps of a session are
// relative to (the window frame, the display bounds or the pattern's fixed
// rectangle) and which window they aim at.
#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace lumaric {

class Pointer {
 public:
  explicit Pointer(std::function<Rect()> bounds) : bounds_(std::move(bounds)) {}

  // Global points the normalised positions of commands refer to, read at each use.
  Rect bounds() const { return bounds_ ? bounds_() : Rect{}; }

  // The streamed window, in window sessions whose window was found.
  std::optional<uint32_t> targetId;
  std::optional<int32_t> targetPid;
  bool hasTarget() const { return targetId.has_value(); }

  // Every command that is not a stream control, on the reader thread. Posting
  // pointer, key and text events is not built yet: commands are accepted and
  // have no effect.
  void handle(const nlohmann::json& command);

 private:
  std::function<Rect()> bounds_;
};

}  // namespace lumaric
