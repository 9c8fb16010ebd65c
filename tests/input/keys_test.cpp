// Named keys, physical keys and typed text as the simulated world logs them.
#include <gtest/gtest.h>

#include "input/keys.h"
#include "utf8_text.h"
#include "input_sim.h"

namespace lumaric {
namespace {

using inputtest::InputSim;
using Events = std::vector<std::string>;

TEST(KeyTables, SizesAndCodeNamesAreTotalAndOneToOne) {
  EXPECT_EQ(keyCodeTable().size(), 73u);
  EXPECT_EQ(physCodeTable().size(), 96u);
  // One name per code: the physical table must not give two names one code.
  EXPECT_EQ(codeNames().size(), physCodeTable().size());
  for (const auto& [name, code] : physCodeTable()) EXPECT_EQ(codeName(code), name) << name;
  for (const auto& [name, code] : keyCodeTable()) EXPECT_TRUE(codeName(code).has_value()) << "'" << name << "'";
  const std::pair<uint16_t, const char*> known[] = {
      {0, "KeyA"},         {36, "Enter"},       {49, "Space"},    {114, "Insert"},   {10, "IntlBackslash"},
      {76, "NumpadEnter"}, {50, "Backquote"},   {117, "Delete"},  {51, "Backspace"}, {29, "Digit0"},
      {111, "F12"},        {81, "NumpadEqual"}, {57, "CapsLock"}, {12, "KeyQ"},      {9, "KeyV"}};
  for (auto [code, name] : known) EXPECT_EQ(codeName(code), name) << code;
  EXPECT_EQ(codeName(255), std::nullopt);
}

TEST(KeyTables, ModifierNames) {
  using M = Modifier;
  const std::pair<std::vector<std::string>, Modifiers> cases[] = {
      {{}, {}},
      {{"cmd", "meta", "shift", "Shift"}, {M::Shortcut, M::Shift}},
      {{"alt", "opt", "ctrl"}, {M::Alt, M::Control}},
      {{"CMD", "Super", ""}, {}},
      {{"super", "win", "ctrl"}, {M::Super, M::Control}},
      {{"shift", "shift"}, {M::Shift}},
  };
  for (const auto& [mods, want] : cases) EXPECT_TRUE(modifiers(mods) == want) << ::testing::PrintToString(mods);
}

TEST(Utf8Text, IllFormedPartsBecomeOneReplacementEach) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"abc", U"abc"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xE2\x82"
       "A",
       U"\uFFFDA"},                                       // truncated sequence: one replacement
      {"\x80\x80", U"\uFFFD\uFFFD"},                      // lone continuation bytes
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong lead byte
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate is not a scalar
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", U"\uFFFD"},                        // truncated at the end
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeUtf8(in), want) << in.size();
  EXPECT_EQ(encodeUtf8(U"\u00E9\U0001F600a"),
            "\xC3\xA9\xF0\x9F\x98\x80"
            "a");
}

TEST(Utf8Text, GraphemeClusters) {
  EXPECT_EQ(graphemeCount(U""), 0u);
  EXPECT_EQ(graphemeCount(U"\u00DF"), 1u);
  EXPECT_EQ(graphemeCount(U"ab"), 2u);
  EXPECT_EQ(graphemeCount(U"e\u0301"), 1u);
  EXPECT_EQ(graphemeCount(U"\U0001F1EB\U0001F1F7"), 1u);  // a flag: two regional indicators
  EXPECT_EQ(graphemeCount(U"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"), 2u);
  EXPECT_EQ(graphemeCount(U"\U0001F469\u200D\U0001F4BB"), 1u);  // joined emoji
}

struct PostKeyCase {
  const char* name;
  std::string key;
  std::vector<std::string> mods;
  Events want;
  int64_t ms;  // virtual time the typing pauses take
};

TEST(PostKey, Table) {
  const PostKeyCase cases[] = {
      {"Enter", "Enter", {}, {"down Enter 0x0", "up Enter 0x0"}, 0},
      {"lower-case enter is typed",
       "enter",
       {},
       {"down U+0065 0x0", "up U+0065 0x0", "down U+006E 0x0", "up U+006E 0x0", "down U+0074 0x0", "up U+0074 0x0",
        "down U+0065 0x0", "up U+0065 0x0", "down U+0072 0x0", "up U+0072 0x0"},
       15},
      {"A without shift", "A", {}, {"down KeyA 0x0", "up KeyA 0x0"}, 0},
      {"A with shift", "A", {"shift"}, {"down KeyA 0x20000", "up KeyA 0x20000"}, 0},
      {"paste chord", "v", {"cmd"}, {"down KeyV 0x100000", "up KeyV 0x100000"}, 0},
      {"exclamation mark", "!", {}, {"down U+0021 0x0", "up U+0021 0x0"}, 3},
      {"typed text ignores modifiers", "!", {"cmd", "shift"}, {"down U+0021 0x0", "up U+0021 0x0"}, 3},
      {"e acute", "\u00E9", {}, {"down U+00E9 0x0", "up U+00E9 0x0"}, 3},
      {"emoji: one scalar, two units of time", "\U0001F600", {}, {"down U+1F600 0x0", "up U+1F600 0x0"}, 6},
      {"Space is typed",
       "Space",
       {},
       {"down U+0053 0x0", "up U+0053 0x0", "down U+0070 0x0", "up U+0070 0x0", "down U+0061 0x0", "up U+0061 0x0",
        "down U+0063 0x0", "up U+0063 0x0", "down U+0065 0x0", "up U+0065 0x0"},
       15},
      {"one space", " ", {}, {"down Space 0x0", "up Space 0x0"}, 0},
      {"empty", "", {"cmd"}, {}, 0},
      {"Kelvin sign lower-cases to k", "\u212A", {}, {"down KeyK 0x0", "up KeyK 0x0"}, 0},
      {"Tab with two modifiers", "Tab", {"ctrl", "alt"}, {"down Tab 0xc0000", "up Tab 0xc0000"}, 0},
      {"F5", "F5", {}, {"down F5 0x0", "up F5 0x0"}, 0},
      {"ill-formed UTF-8", "\xE2\x82", {}, {"down U+FFFD 0x0", "up U+FFFD 0x0"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputSim sim;
    postKey(sim.os(), sim.src(), c.key, modifiers(c.mods));
    EXPECT_EQ(sim.keyEvents(), c.want);
    EXPECT_EQ(sim.world.nowMs(), c.ms);
  }
}

TEST(PostKey, TypedUnitsArePausedOneByOne) {
  InputSim sim;
  postKey(sim.os(), sim.src(), "a\U0001F600b");
  std::vector<int64_t> t;
  for (auto& e : sim.events()) t.push_back(e["t"].get<int64_t>());
  // a at 0, the emoji after a's 3 ms, b after the emoji's 6 ms.
  EXPECT_EQ(t, (std::vector<int64_t>{0, 0, 3, 3, 9, 9}));
  EXPECT_EQ(sim.world.nowMs(), 12);
}

struct PhysCase {
  const char* name;
  std::string code, key;
  bool down;
  std::vector<std::string> mods;
  Events want;
  int64_t ms;
};

TEST(PostPhysKey, Table) {
  const PhysCase cases[] = {
      {"KeyQ press only", "KeyQ", "q", true, {}, {"down KeyQ 0x0"}, 0},
      {"KeyQ release only", "KeyQ", "q", false, {}, {"up KeyQ 0x0"}, 0},
      {"Space code", "Space", " ", true, {}, {"down Space 0x0"}, 0},
      {"code wins over key", "KeyZ", "a", true, {}, {"down KeyZ 0x0"}, 0},
      {"unknown code, sharp s typed", "Unidentified", "\u00DF", true, {}, {"down U+00DF 0x0", "up U+00DF 0x0"}, 3},
      {"unknown code, sharp s released: nothing", "Unidentified", "\u00DF", false, {}, {}, 0},
      {"two characters: nothing", "Unidentified", "ab", true, {}, {}, 0},
      {"empty code, Tab from the key names", "", "Tab", true, {}, {"down Tab 0x0"}, 0},
      {"empty code, upper-case key name", "", "A", false, {"shift"}, {"up KeyA 0x20000"}, 0},
      {"modifiers on a physical key", "IntlBackslash", "", true, {"cmd", "alt"}, {"down IntlBackslash 0x180000"}, 0},
      {"numpad", "NumpadEnter", "Enter", true, {}, {"down NumpadEnter 0x0"}, 0},
      {"one cluster of two scalars",
       "",
       "e\u0301",
       true,
       {},
       {"down U+0065 0x0", "up U+0065 0x0", "down U+0301 0x0", "up U+0301 0x0"},
       6},
      {"a flag",
       "",
       "\U0001F1EB\U0001F1F7",
       true,
       {},
       {"down U+1F1EB 0x0", "up U+1F1EB 0x0", "down U+1F1F7 0x0", "up U+1F1F7 0x0"},
       12},
      {"nothing at all", "", "", true, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputSim sim;
    postPhysKey(sim.os(), sim.src(), c.code, c.key, c.down, modifiers(c.mods));
    EXPECT_EQ(sim.keyEvents(), c.want);
    EXPECT_EQ(sim.world.nowMs(), c.ms);
  }
}

TEST(PostKey, NoEventSourceSkipsEventsButKeepsGoing) {
  InputSim sim;
  postKey(sim.os(), nullptr, "ab");
  EXPECT_TRUE(sim.events().empty());
  EXPECT_EQ(sim.world.nowMs(), 6);
}

}  // namespace
}  // namespace lumaric
