// perms, wake, displays, watch, the lock state and keeping the display awake.
#include <gtest/gtest.h>

#include "input/key_tables.h"
#include "sim_fixture.h"
#include "wake.h"
#include "utility_commands.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

TEST(ScreenLocked, ReadsOnlyABooleanFromTheSession) {
  struct Case {
    json world;
    bool want;
  };
  const Case cases[] = {
      {{{"locked", true}}, true},
      {{{"locked", false}}, false},
      {{{"locked", nullptr}}, false},                   // no session information
      {{{"session", {{"screenIsLocked", 1}}}}, false},  // not a boolean
      {{{"session", json::array({true})}}, false},      // not a dictionary
      {{{"session", {{"other", true}}}}, false},
  };
  for (const auto& c : cases) {
    auto s = makeSim(c.world);
    EXPECT_EQ(screenLocked(s->h), c.want) << c.world.dump();
  }
}

TEST(WakeDisplay, HoldingTwiceMakesOneAssertionAndOneTimer) {
  auto s = makeSim(json::object());
  wakeDisplay(s->h, true);
  wakeDisplay(s->h, true);
  EXPECT_EQ(s->logged("userActivity").size(), 2u);
  EXPECT_EQ(s->logged("preventDisplaySleep").size(), 1u);
  EXPECT_EQ(s->h.state.keepTimers.size(), 1u);
  EXPECT_NE(s->h.state.awakeAssertion, 0u);
  EXPECT_EQ(s->logged("userActivity")[0]["name"], "Vemo remote view");
}

TEST(WakeDisplay, AFailedAssertionIsTriedAgain) {
  auto s = makeSim({{"power", {{"assertionFails", true}}}});
  wakeDisplay(s->h, true);
  wakeDisplay(s->h, true);
  EXPECT_EQ(s->h.state.awakeAssertion, 0u);
  EXPECT_EQ(s->logged("preventDisplaySleep").size(), 2u);
  wakeDisplay(s->h, false);
  EXPECT_EQ(s->logged("preventDisplaySleep").size(), 2u);
}

TEST(Displays, ScaleMainAndTruncation) {
  auto s = makeSim(
      {{"displays",
        json::array({
            json{{"id", 7},
                 {"bounds", {1512.9, -20.5, 1920, 1080}},
                 {"modes", json::array({json{{"width", 1920}, {"height", 1080}}})},
                 {"currentMode", 1}},
            json{{"id", 1},
                 {"bounds", {0, 0, 1512, 982}},
                 {"main", true},
                 {"modes",
                  json::array({json{{"width", 1512}, {"height", 982}, {"pixelWidth", 3024}, {"pixelHeight", 1964}}})},
                 {"currentMode", 1}},
            json{{"id", 9}, {"bounds", {0, 982, 800, 600}}},  // mode unreadable
        })}});
  json d = displaysAnswer(s->h);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (json{{"id", 1}, {"x", 0}, {"y", 0}, {"w", 1512}, {"h", 982}, {"scale", 2.0}, {"main", true}}));
  EXPECT_EQ(d[1],
            (json{{"id", 7}, {"x", 1512}, {"y", -20}, {"w", 1920}, {"h", 1080}, {"scale", 1.0}, {"main", false}}));
  EXPECT_EQ(d[2]["scale"], 1.0);
}

TEST(WatchOwners, ExtraNamesAreSplitAtCommasWithoutTrimming) {
  auto owners = watchOwners("Foo,,Bar, Baz,");
  EXPECT_TRUE(owners.count("Foo"));
  EXPECT_TRUE(owners.count("Bar"));
  EXPECT_TRUE(owners.count(" Baz"));
  EXPECT_FALSE(owners.count(""));
  EXPECT_FALSE(owners.count("Baz"));
  EXPECT_TRUE(owners.count("SecurityAgent"));
  EXPECT_TRUE(owners.count("Installer"));
  EXPECT_EQ(watchOwners("").size(), 9u);
}

json dialog(int id, const char* owner, int layer = 0, const char* title = nullptr) {
  json w = {{"number", id},
            {"layer", layer},
            {"ownerName", owner},
            {"bounds", {{"X", 0}, {"Y", 0}, {"Width", 400}, {"Height", 200}}}};
  if (title) w["name"] = title;
  return w;
}

TEST(WatchPass, ReportsNewDialogsOnceAndGoneOnes) {
  auto s = makeSim(
      {{"windows", json::array({dialog(10, "SecurityAgent", 0, "Password"), dialog(11, "System Settings", 0),
                                dialog(12, "System Settings", 8), dialog(13, "Editor"), dialog(14, "MyDialogs")})}});
  auto owners = watchOwners("MyDialogs");
  std::set<int64_t> seen;
  std::vector<json> lines;
  auto emit = [&](const json& v) {
    lines.push_back(v);
    return true;
  };
  watchPass(s->h, owners, seen, emit);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            (json{{"windowId", 10}, {"owner", "SecurityAgent"}, {"title", "Password"}, {"w", 400}, {"h", 200}}));
  EXPECT_EQ(lines[1]["windowId"], 12);  // a System Settings sheet, not its main window
  EXPECT_EQ(lines[2]["windowId"], 14);
  EXPECT_EQ(lines[2]["title"], "");

  lines.clear();
  watchPass(s->h, owners, seen, emit);
  EXPECT_TRUE(lines.empty());  // nothing new, nothing gone

  {
    std::lock_guard<std::recursive_mutex> lock(s->world.mu);
    s->world.windows.erase(s->world.windows.begin());  // the password dialog closes
  }
  watchPass(s->h, owners, seen, emit);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (json{{"gone", 10}}));
  EXPECT_EQ(seen, (std::set<int64_t>{12, 14}));

  lines.clear();
  {
    std::lock_guard<std::recursive_mutex> lock(s->world.mu);
    s->world.windows.insert(s->world.windows.begin(), sim::SimWindow{dialog(10, "SecurityAgent"), 0});
  }
  watchPass(s->h, owners, seen, emit);
  ASSERT_EQ(lines.size(), 1u);  // it came back: reported again
  EXPECT_EQ(lines[0]["windowId"], 10);
}

TEST(Wake, GivesUpAfterTwentyTriesWhenNoDisplayComesBack) {
  auto s = makeSim(json::object());
  ::testing::internal::CaptureStdout();
  wakeCommand(s->h);
  std::string answer = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(json::parse(answer), (json{{"displays", 0}, {"locked", false}}));
  EXPECT_EQ(s->world.nowMs(), 20 * 150 + 300);
}

TEST(Wake, StopsWaitingOnceADisplayIsActive) {
  auto s = makeSim(
      {{"timeline",
        json::array({json{{"at", 450}, {"displays", json::array({json{{"id", 3}, {"bounds", {0, 0, 800, 600}}}})}}})}});
  ::testing::internal::CaptureStdout();
  wakeCommand(s->h);
  EXPECT_EQ(json::parse(::testing::internal::GetCapturedStdout())["displays"], 1);
  EXPECT_EQ(s->world.nowMs(), 450 + 300);
}

TEST(KeyTables, SizesAndSamples) {
  KeyTable keys = buildKeyCodes();
  KeyTable phys = buildPhysCodes(keys);
  EXPECT_EQ(keys.size(), 73u);
  EXPECT_EQ(phys.size(), 96u);
  EXPECT_EQ(keys.at("Enter"), 36);
  EXPECT_EQ(keys.at(" "), 49);
  EXPECT_FALSE(keys.count("Space"));
  EXPECT_EQ(keys.at("`"), 50);
  EXPECT_EQ(phys.at("Space"), 49);
  EXPECT_EQ(phys.at("KeyQ"), 12);
  EXPECT_EQ(phys.at("Digit5"), 23);
  EXPECT_EQ(phys.at("F12"), 111);
  EXPECT_EQ(phys.at("Insert"), 114);
  EXPECT_TRUE(modifiers({"cmd", "meta", "shift", "Shift"}) == (Modifiers{Modifier::Shortcut, Modifier::Shift}));
  EXPECT_TRUE(modifiers({"alt", "opt", "ctrl"}) == (Modifiers{Modifier::Alt, Modifier::Control}));
  EXPECT_TRUE(modifiers({}).empty());
}

}  // namespace
}  // namespace lumaric

namespace lumaric {
namespace {

// A write that fails once and then succeeds loses no report: the window is
// reported on the next pass, and an unreported end is reported again.
TEST(WatchPass, AFailedWriteIsRepeatedOnTheNextPass) {
  using nlohmann::json;
  using simtest::makeSim;
  struct Case {
    const char* what;
    json failing;                  // the one report whose first write fails
    std::vector<json> secondPass;  // what the pass after the failure writes
  };
  const json report = {{"windowId", 10}, {"owner", "SecurityAgent"}, {"title", "Password"}, {"w", 400}, {"h", 200}};
  const Case cases[] = {
      {"new window", report, {report}},
      {"window gone", json{{"gone", 10}}, {json{{"gone", 10}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = makeSim({{"windows", json::array({dialog(10, "SecurityAgent", 0, "Password")})}});
    auto owners = watchOwners("");
    std::set<int64_t> seen;
    std::vector<json> written;
    bool failedOnce = false;
    auto emit = [&](const json& v) {
      if (v == c.failing && !failedOnce) {
        failedOnce = true;
        return false;
      }
      written.push_back(v);
      return true;
    };
    if (c.failing.contains("gone")) {
      watchPass(s->h, owners, seen, emit);
      ASSERT_EQ(written, std::vector<json>{report});
      std::lock_guard<std::recursive_mutex> lock(s->world.mu);
      s->world.windows.clear();  // the dialog closes
    }
    written.clear();
    watchPass(s->h, owners, seen, emit);  // the write that fails
    ASSERT_TRUE(failedOnce);
    EXPECT_TRUE(written.empty());
    watchPass(s->h, owners, seen, emit);
    EXPECT_EQ(written, c.secondPass);
    written.clear();
    watchPass(s->h, owners, seen, emit);
    EXPECT_TRUE(written.empty());  // and only once
  }
}

}  // namespace
}  // namespace lumaric
