#pragma once
// The phone's gesture, key and text commands as typed values: every command
// of the stream channel that is not a stream control (stream/commands.h).
// Positions are fractions of the pointer's rectangle, (0, 0) its top-left
// corner and (1, 1) its bottom-right one, not clamped; they become points
// only when the command runs, against the rectangle of that moment.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"
#include "platform/input.h"

namespace lumaric {

namespace cmd {

// "phase" of "button" and "keyx": any string but "down" and "up", and a
// phase that is missing or not a string, are None.
enum class Phase : uint8_t { None, Down, Up };

struct Tap {
  Point at{};
  bool right = false;  // "button" is "right"; any other button taps the left one
  int64_t count = 1;   // at least 1
  Modifiers mods{};
  std::optional<int64_t> probe{};
  bool operator==(const Tap&) const = default;
};
struct Down {
  Point at{};
  bool operator==(const Down&) const = default;
};
struct Move {
  Point at{};
  Modifiers mods{};
  bool operator==(const Move&) const = default;
};
struct Up {
  Point at{};
  bool operator==(const Up&) const = default;
};
struct Button {
  Point at{};
  std::string button = "left";  // as given: names other than left, right and middle press the left button
  Phase phase = Phase::None;    // Down presses, anything else releases
  int64_t count = 1;            // at least 1
  Modifiers mods{};
  std::optional<int64_t> probe{};
  bool operator==(const Button&) const = default;
};
struct Drag {
  Point from{}, to{};
  bool operator==(const Drag&) const = default;
};
struct Scroll {
  Point at{};
  double dx = 0, dy = 0;   // pixels, or fractions of the rectangle's size
  bool fractions = false;  // "n" is the integer 1
  bool operator==(const Scroll&) const = default;
};
struct Key {
  std::string key{};
  Modifiers mods{};
  bool operator==(const Key&) const = default;
};
struct KeyX {
  std::string code{}, key{};
  Phase phase = Phase::None;  // Up releases, anything else presses
  Modifiers mods{};
  bool operator==(const KeyX&) const = default;
};
struct Text {
  std::string text{};
  bool operator==(const Text&) const = default;
};
struct Unrecognised {  // any other type: it only pastes the text typed before it
  bool operator==(const Unrecognised&) const = default;
};

}  // namespace cmd

using InputCommand = std::variant<cmd::Tap, cmd::Down, cmd::Move, cmd::Up, cmd::Button, cmd::Drag, cmd::Scroll,
                                  cmd::Key, cmd::KeyX, cmd::Text, cmd::Unrecognised>;

// The command of a JSON object by its "type" (exact, case-sensitive);
// nothing when "type" is missing or not a string. Members that are missing
// or of another type take their defaults: 0 for positions and amounts, the
// empty string, no modifiers, no probe; "mods" keeps the strings of its array
// and skips the rest.
std::optional<InputCommand> parseInputCommand(const nlohmann::json& command);

}  // namespace lumaric
