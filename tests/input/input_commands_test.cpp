// Input commands as typed values: JSON in, the command the pointer handler
// runs out (what it runs is pointer_test.cpp).
#include <gtest/gtest.h>

#include "input/input_commands.h"

namespace lumaric {
namespace {

using nlohmann::json;
using M = Modifier;

struct CommandCase {
  const char* name;
  json command;
  std::optional<InputCommand> want;
};

void check(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.command.dump());
    EXPECT_EQ(parseInputCommand(c.command), c.want);
  }
}

TEST(InputCommands, WithoutAStringTypeThereIsNoCommand) {
  check({
      {"no type", {{"x", 0.5}}, std::nullopt},
      {"a number", {{"type", 3}}, std::nullopt},
      {"null", {{"type", nullptr}}, std::nullopt},
      {"not an object", json::array({"tap"}), std::nullopt},
      {"an unrecognised type", {{"type", "nothing"}, {"x", 0.5}}, cmd::Unrecognised{}},
      {"case matters", {{"type", "Tap"}}, cmd::Unrecognised{}},
  });
}

TEST(InputCommands, Taps) {
  check({
      {"defaults", {{"type", "tap"}}, cmd::Tap{}},
      {"every member",
       {{"type", "tap"},
        {"x", 0.5},
        {"y", -0.25},
        {"button", "right"},
        {"count", 2},
        {"mods", {"cmd", "shift"}},
        {"probe", 9}},
       cmd::Tap{{0.5, -0.25}, true, 2, {M::Shortcut, M::Shift}, 9}},
      {"members of the wrong type",
       {{"type", "tap"}, {"x", "0.5"}, {"y", true}, {"button", 1}, {"count", "2"}, {"mods", "cmd"}, {"probe", "9"}},
       cmd::Tap{}},
      {"count 0", {{"type", "tap"}, {"count", 0}}, cmd::Tap{}},
      {"count -3", {{"type", "tap"}, {"count", -3}}, cmd::Tap{}},
      {"count not an integer", {{"type", "tap"}, {"count", 2.5}}, cmd::Tap{}},
      {"integral reals are integers", {{"type", "tap"}, {"count", 3.0}, {"probe", 4.0}}, cmd::Tap{{}, false, 3, {}, 4}},
      {"a probe that is not an integer", {{"type", "tap"}, {"probe", 1.5}}, cmd::Tap{}},
      {"any other button is left", {{"type", "tap"}, {"button", "middle"}}, cmd::Tap{}},
      {"mods: strings only, known names only",
       {{"type", "tap"}, {"mods", {"alt", 7, nullptr, "nope", "ctrl", "opt"}}},
       cmd::Tap{{}, false, 1, {M::Alt, M::Control}, {}}},
  });
}

TEST(InputCommands, PressMoveReleaseAndDrag) {
  check({
      {"down reads no modifiers", {{"type", "down"}, {"x", 0.1}, {"y", 0.2}, {"mods", {"cmd"}}}, cmd::Down{{0.1, 0.2}}},
      {"move", {{"type", "move"}, {"x", 1.5}, {"mods", {"shift"}}}, cmd::Move{{1.5, 0}, {M::Shift}}},
      {"up reads no modifiers", {{"type", "up"}, {"y", 0.3}, {"mods", {"cmd"}}}, cmd::Up{{0, 0.3}}},
      {"button defaults", {{"type", "button"}}, cmd::Button{}},
      {"button press of any name",
       {{"type", "button"},
        {"button", "thumb"},
        {"phase", "down"},
        {"count", 3},
        {"mods", {"meta"}},
        {"probe", 7},
        {"x", 0.5}},
       cmd::Button{{0.5, 0}, "thumb", cmd::Phase::Down, 3, {M::Shortcut}, 7}},
      {"button release",
       {{"type", "button"}, {"button", "right"}, {"phase", "up"}, {"count", -1}},
       cmd::Button{{}, "right", cmd::Phase::Up, 1, {}, {}}},
      {"a phase of another spelling or type is none",
       {{"type", "button"}, {"button", 2}, {"phase", "Down"}},
       cmd::Button{}},
      {"a phase that is not a string", {{"type", "button"}, {"phase", true}}, cmd::Button{}},
      {"drag", {{"type", "drag"}, {"x0", 0.1}, {"y0", 0.2}, {"x1", 0.3}, {"y1", "1"}}, cmd::Drag{{0.1, 0.2}, {0.3, 0}}},
      {"drag reads no x and y", {{"type", "drag"}, {"x", 0.5}, {"y", 0.5}, {"mods", {"cmd"}}}, cmd::Drag{}},
  });
}

TEST(InputCommands, Scrolls) {
  check({
      {"defaults", {{"type", "scroll"}}, cmd::Scroll{}},
      {"pixels",
       {{"type", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"dx", -2.5}, {"dy", 1e12}, {"mods", {"cmd"}}},
       cmd::Scroll{{0.5, 0.5}, -2.5, 1e12, false}},
      {"n 1: fractions", {{"type", "scroll"}, {"n", 1}, {"dy", 0.1}}, cmd::Scroll{{}, 0, 0.1, true}},
      {"n 1.0 counts as 1", {{"type", "scroll"}, {"n", 1.0}}, cmd::Scroll{{}, 0, 0, true}},
      {"n 2", {{"type", "scroll"}, {"n", 2}}, cmd::Scroll{}},
      {"n of the wrong type", {{"type", "scroll"}, {"n", "1"}, {"dx", "3"}}, cmd::Scroll{}},
      {"n true", {{"type", "scroll"}, {"n", true}}, cmd::Scroll{}},
  });
}

TEST(InputCommands, KeysAndText) {
  check({
      {"key", {{"type", "key"}, {"key", "Enter"}, {"mods", {"ctrl", "alt"}}}, cmd::Key{"Enter", {M::Control, M::Alt}}},
      {"key defaults", {{"type", "key"}, {"key", 5}}, cmd::Key{}},
      {"keyx without phase",
       {{"type", "keyx"}, {"code", "KeyQ"}, {"key", "q"}},
       cmd::KeyX{"KeyQ", "q", cmd::Phase::None, {}}},
      {"keyx press",
       {{"type", "keyx"}, {"code", "KeyW"}, {"phase", "down"}},
       cmd::KeyX{"KeyW", "", cmd::Phase::Down, {}}},
      {"keyx release with modifiers",
       {{"type", "keyx"}, {"code", "KeyW"}, {"phase", "up"}, {"mods", {"shift"}}},
       cmd::KeyX{"KeyW", "", cmd::Phase::Up, {M::Shift}}},
      {"keyx members of the wrong type",
       {{"type", "keyx"}, {"code", 5}, {"key", "Tab"}, {"phase", 1}},
       cmd::KeyX{"", "Tab", cmd::Phase::None, {}}},
      {"text", {{"type", "text"}, {"text", "h\u00E9"}, {"mods", {"cmd"}}}, cmd::Text{"h\u00E9"}},
      {"text of the wrong type", {{"type", "text"}, {"text", {"a"}}}, cmd::Text{}},
  });
}

}  // namespace
}  // namespace lumaric
