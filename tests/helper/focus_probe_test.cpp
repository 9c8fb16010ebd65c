// The focus probe on the simulated desktop: what counts as a text input, the
// lines and their times on the virtual clock, the enhanced-interface switch.
#include <gtest/gtest.h>

#include <thread>

#include "input/focus_probe.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

constexpr Rect kTarget{100, 50, 400, 200};

struct Line {
  int64_t t;
  json payload;
};

// The probe run to its end on this thread; each line with its virtual time.
std::vector<Line> probe(
    simtest::SimHelper& s, std::optional<int32_t> pid, std::function<Rect()> bounds = [] { return kTarget; }) {
  std::vector<Line> lines;
  runFocusProbe(s.h, 7, bounds, pid, [&](const std::string& line) {
    EXPECT_EQ(line.rfind("@focus ", 0), 0u) << line;
    lines.push_back({s.world.nowMs(), json::parse(line.substr(7))});
  });
  return lines;
}

// An application whose focused element is `focused` (its "id" is "f").
json appTree(json focused) {
  focused["id"] = "f";
  return {{"id", "app"},
          {"attrs", {{"AXRole", "AXApplication"}, {"AXFocusedUIElement", {{"ref", "f"}}}, {"AXChildren", {focused}}}}};
}

json element(json attrs, json settable = json::array()) {
  if (!attrs.contains("AXPosition")) attrs["AXPosition"] = {{"point", {200, 150}}};
  if (!attrs.contains("AXSize")) attrs["AXSize"] = {{"size", {100, 20}}};
  return {{"attrs", attrs}, {"settable", settable}};
}

json world(json trees, int32_t front = 501) {
  json apps = json::array();
  for (auto& [pid, tree] : trees.items())
    apps.push_back({{"pid", std::stoi(pid)}, {"name", "App " + pid}, {"frontmost", std::stoi(pid) == front}});
  return {{"apps", apps}, {"ax", trees}};
}

TEST(FocusProbe, DecidesWhichElementsTakeText) {
  struct Case {
    json el;
    bool text;
    bool secure;
  };
  const json valueSettable = json::array({"AXValue"});
  const Case cases[] = {
      {element({{"AXRole", "AXTextField"}}), true, false},
      {element({{"AXRole", "AXTextArea"}}), true, false},
      {element({{"AXRole", "AXComboBox"}}), true, false},
      {element({{"AXRole", "AXSecureTextField"}}), true, true},
      {element({{"AXRole", "AXGroup"}, {"AXSubrole", "AXSecureTextField"}}), true, true},
      {element({{"AXRole", "AXGroup"}, {"AXSubrole", "AXSearchField"}}), true, false},
      {element({{"AXRole", "AXGroup"}}, valueSettable), true, false},
      {element({{"AXRole", "AXGroup"}}), false, false},
      {element({{"AXRole", "AXButton"}}, valueSettable), false, false},
      {element({{"AXRole", "AXSlider"}}, valueSettable), false, false},
      {element({{"AXRole", "AXWebArea"}}, valueSettable), false, false},
      {element({{"AXRole", "AXWebArea"}, {"AXEditableAncestor", {{"ref", "app"}}}}), true, false},
      {element({{"AXRole", "AXButton"}, {"AXEditableAncestor", nullptr}}), false, false},
      {element({{"AXRole", {{"error", -25204}}}}, valueSettable), true, false},
      {element({{"AXRole", 12}}), false, false},
  };
  for (const auto& c : cases) {
    auto s = makeSim(world({{"501", appTree(c.el)}}));
    auto lines = probe(*s, 501);
    ASSERT_FALSE(lines.empty());
    const json& last = lines.back().payload;
    EXPECT_EQ(last["text"], c.text) << c.el.dump();
    if (c.text) {
      EXPECT_EQ(last["secure"], c.secure) << c.el.dump();
    }
  }
}

TEST(FocusProbe, ATextFieldIsAnsweredAfterTheFirstPollWithItsFrameInTheTarget) {
  auto s = makeSim(world({{"501", appTree(element({{"AXRole", "AXTextField"}}))}}));
  auto lines = probe(*s, 501);
  ASSERT_EQ(lines.size(), 1u);  // no preliminary line
  // 150 ms before the first poll, then the 350 ms of switching web accessibility on.
  EXPECT_EQ(lines[0].t, 500);
  EXPECT_EQ(lines[0].payload,
            json({{"id", 7}, {"text", true}, {"secure", false}, {"x", 0.25}, {"y", 0.5}, {"w", 0.25}, {"h", 0.1}}));
}

TEST(FocusProbe, AButtonGetsThePreliminaryLineThenTheFinalOneAfterSevenPolls) {
  auto s = makeSim(world({{"501", appTree(element({{"AXRole", "AXButton"}}))}}));
  auto lines = probe(*s, 501);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].payload, json({{"id", 7}, {"text", false}, {"prelim", true}}));
  EXPECT_EQ(lines[0].t, 150 + 350 + 120);
  EXPECT_EQ(lines[1].payload, json({{"id", 7}, {"text", false}}));
  EXPECT_EQ(lines[1].t, 150 + 350 + 120 + 150 + 200 + 250 + 300 + 350);
  EXPECT_EQ(s->logged("axSet").size(), 1u);  // web accessibility only, once
}

TEST(FocusProbe, FocusThatMovesIntoAFieldLaterIsFoundAtTheNextPoll) {
  json button = world({{"501", appTree(element({{"AXRole", "AXButton"}}))}});
  json later = world({{"501", appTree(element({{"AXRole", "AXTextField"}}))}});
  button["timeline"] = json::array({{{"at", 700}, {"ax", later["ax"]}}});
  auto s = makeSim(button);
  auto lines = probe(*s, 501);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].payload["prelim"], true);
  EXPECT_EQ(lines[1].t, 150 + 350 + 120 + 150);  // the third poll, the first after 700 ms
  EXPECT_EQ(lines[1].payload["text"], true);
}

TEST(FocusProbe, WithoutAProcessItFollowsTheFrontmostApplicationAtEachPoll) {
  json w = world(
      {{"501", appTree(element({{"AXRole", "AXButton"}}))}, {"502", appTree(element({{"AXRole", "AXTextField"}}))}});
  json swapped = w["apps"];
  swapped[0]["frontmost"] = false;
  swapped[1]["frontmost"] = true;
  w["timeline"] = json::array({{{"at", 700}, {"apps", swapped}}});
  auto s = makeSim(w);
  auto lines = probe(*s, std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  // The third poll finds 502 in front and switches its web accessibility on first.
  EXPECT_EQ(lines[1].t, 150 + 350 + 120 + 150 + 350);
  EXPECT_EQ(lines[1].payload["text"], true);
  EXPECT_EQ(s->h.state.webAXOn, (std::set<int32_t>{501, 502}));
}

TEST(FocusProbe, NoFrontmostApplicationMeansNoFocusAndNoAccessibilityCalls) {
  auto s = makeSim(json::object());
  auto lines = probe(*s, std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].payload, json({{"id", 7}, {"text", false}}));
  EXPECT_EQ(lines[1].t, 1520);
  EXPECT_TRUE(s->logged("axSet").empty());
}

TEST(FocusProbe, NoFocusedElementSwitchesTheEnhancedInterfaceOnOncePerProcess) {
  // No focused element, one that cannot be read, one that is not an element,
  // a process without a tree: each is "no focused element".
  const json trees[] = {
      {{"501", {{"attrs", {{"AXRole", "AXApplication"}}}, {"settable", {"AXEnhancedUserInterface"}}}}},
      {{"501", {{"attrs", {{"AXFocusedUIElement", {{"error", -25204}}}}}}}},
      {{"501", {{"attrs", {{"AXFocusedUIElement", "text"}}}}}},
      {{"777", {{"attrs", json::object()}}}},
  };
  for (const auto& t : trees) {
    auto s = makeSim(world(t));
    auto lines = probe(*s, 501);
    ASSERT_EQ(lines.size(), 2u) << t.dump();
    EXPECT_EQ(lines[1].payload, json({{"id", 7}, {"text", false}}));
    EXPECT_EQ(lines[1].t, 1520 + 350 + 300) << t.dump();  // one web switch, one enhanced pause
    std::vector<json> enhanced;
    for (auto& e : s->logged("axSet"))
      if (e["attr"] == "AXEnhancedUserInterface") enhanced.push_back(e);
    ASSERT_EQ(enhanced.size(), 1u);
    EXPECT_EQ(enhanced[0]["value"], true);
    EXPECT_EQ(enhanced[0]["element"], "");  // the application element
    // A second probe of the same process pauses for neither.
    int64_t t0 = s->world.nowMs();
    auto again = probe(*s, 501);
    EXPECT_EQ(again.back().t - t0, 1520);
    EXPECT_EQ(s->h.state.enhancedOn, std::set<int32_t>{501});
  }
}

TEST(FocusProbe, EnhancedInterfaceFromManyThreadsIsSwitchedOnOnce) {
  auto s = makeSim(world({{"501", {{"attrs", json::object()}}}}));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { enhanceOnce(s->h, 501); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(s->logged("axSet").size(), 1u);
}

TEST(FocusProbe, UnreadableFramesAndEmptyTargetsWaitForALaterPoll) {
  // The field's frame: no size, a NaN position, then readable.
  json noSize = element({{"AXRole", "AXTextField"}});
  noSize["attrs"].erase("AXSize");
  json w = world({{"501", appTree(noSize)}});
  json nanPos = world({{"501", appTree(element({{"AXRole", "AXTextField"}, {"AXPosition", {{"point", {NAN, 1}}}}}))}});
  json good = world({{"501", appTree(element({{"AXRole", "AXTextField"}}))}});
  w["timeline"] = json::array({{{"at", 600}, {"ax", nanPos["ax"]}}, {{"at", 700}, {"ax", good["ax"]}}});
  auto s = makeSim(w);
  // The target rectangle: empty, NaN wide, then real.
  std::vector<Rect> targets = {{0, 0, 0, 100}, {0, 0, NAN, 100}, kTarget};
  size_t calls = 0;
  auto lines = probe(*s, 501, [&] { return targets[std::min(calls++, targets.size() - 1)]; });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().payload["text"], true);
  EXPECT_EQ(lines.back().payload["x"], 0.25);
  EXPECT_EQ(calls, 3u);  // asked only when a readable frame was found, at polls 3, 4 and 5
  EXPECT_EQ(lines.back().t, 150 + 350 + 120 + 150 + 200 + 250);
}

TEST(FocusProbe, WithoutAccessibilityEveryPollFindsNothing) {
  json w = world({{"501", appTree(element({{"AXRole", "AXTextField"}}))}});
  w["permissions"] = {{"ax", false}};
  auto s = makeSim(w);
  auto lines = probe(*s, 501);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].payload, json({{"id", 7}, {"text", false}}));
}

}  // namespace
}  // namespace lumaric
