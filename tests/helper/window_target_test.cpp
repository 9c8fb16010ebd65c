// The window target on the simulated desktop: construction, refresh, the
// window topmost at a point, the accessibility window and bringing it forward,
// with the front checks' pauses read off the virtual clock.
#include <gtest/gtest.h>

#include "input/window_target.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

json bounds(double x, double y, double w, double h) { return {{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}}; }

json win(json number, json pid, json b, json layer = 0) {
  return {{"number", number}, {"ownerPid", pid}, {"bounds", b}, {"layer", layer}};
}

json app(int pid, const std::string& bundle, bool front) {
  return {{"pid", pid}, {"bundleId", bundle}, {"frontmost", front}};
}

TEST(WindowTarget, ConstructionNeedsAListedWindowWithOwnerAndFrame) {
  struct Case {
    const char* label;
    json entry;
    bool made;
  };
  const Case cases[] = {
      {"listed", win(42, 501, bounds(100, 80, 800, 600)), true},
      {"no owner", {{"number", 42}, {"layer", 0}, {"bounds", bounds(100, 80, 800, 600)}}, false},
      {"owner not an integer", win(42, "501", bounds(100, 80, 800, 600)), false},
      {"owner beyond 32 bits", win(42, int64_t(1) << 40, bounds(100, 80, 800, 600)), false},
      {"no bounds", {{"number", 42}, {"layer", 0}, {"ownerPid", 501}}, false},
      {"bounds not a dictionary", win(42, 501, json::array({100, 80, 800, 600})), false},
  };
  for (const auto& c : cases) {
    auto s = makeSim({{"windows", json::array({c.entry})}});
    auto t = WindowTarget::create(s->h.os, 42);
    ASSERT_EQ(t != nullptr, c.made) << c.label;
    if (t) {
      EXPECT_EQ(t->id, 42u);
      EXPECT_EQ(t->pid, 501);
      EXPECT_EQ(t->frame(), (Rect{100, 80, 800, 600}));
    }
  }
  auto s = makeSim({{"windows", json::array({win(42, 501, bounds(0, 0, 100, 100))})}});
  EXPECT_EQ(WindowTarget::create(s->h.os, 43), nullptr) << "a window the server does not list";
}

TEST(WindowTarget, RefreshFollowsTheWindowAndKeepsTheLastFrameOnceItIsGone) {
  auto s = makeSim(
      {{"windows", json::array({win(42, 501, bounds(100, 80, 800, 600)), win(43, 502, bounds(0, 0, 50, 50))})}});
  auto t = WindowTarget::create(s->h.os, 42);
  ASSERT_TRUE(t);
  struct Step {
    const char* label;
    json windows;
    Rect expected;
  };
  const Step steps[] = {
      {"moved and resized", json::array({win(42, 501, bounds(10, 20, 640, 480))}), {10, 20, 640, 480}},
      {"listed without bounds", json::array({json{{"number", 42}, {"ownerPid", 501}}}), {10, 20, 640, 480}},
      {"closed", json::array({win(43, 502, bounds(0, 0, 50, 50))}), {10, 20, 640, 480}},
      {"no windows at all", json::array(), {10, 20, 640, 480}},
  };
  for (const auto& st : steps) {
    s->world.applyChanges({{"windows", st.windows}}, "step");
    t->refresh();
    EXPECT_EQ(t->frame(), st.expected) << st.label;
  }
}

TEST(WindowTarget, TopAtAPointSkipsOtherLayersAndHiddenWindows) {
  // Front to back: a menu bar, an off-screen window, a desktop element, a
  // window with an unusable number, then two ordinary windows.
  json windows = json::array({
      win(1, 100, bounds(0, 0, 1280, 24), 25),
      json{{"number", 2}, {"ownerPid", 100}, {"bounds", bounds(0, 0, 1280, 720)}, {"layer", 0}, {"onScreen", false}},
      json{{"number", 3}, {"ownerPid", 100}, {"bounds", bounds(1000, 600, 280, 120)}, {"layer", 0}, {"desktop", true}},
      win(int64_t(1) << 32, 100, bounds(0, 650, 100, 70)),
      win(43, 502, bounds(500, 300, 400, 300)),
      win(42, 501, bounds(100, 0, 800, 600)),
      {{"number", 44}, {"ownerPid", 503}, {"bounds", bounds(0, 400, 100, 100)}},  // no layer
  });
  auto s = makeSim({{"windows", windows}});
  auto t = WindowTarget::create(s->h.os, 42);
  ASSERT_TRUE(t);
  struct Case {
    Point at;
    std::optional<uint32_t> top;
    const char* label;
  };
  const Case cases[] = {
      {{200, 10}, 42, "under the menu bar"},
      {{10, 10}, std::nullopt, "only the menu bar"},
      {{600, 400}, 43, "the covering window"},
      {{150, 400}, 42, "beside the covering window"},
      {{1200, 700}, std::nullopt, "only a desktop element"},
      {{1270, 200}, std::nullopt, "outside every window (the off-screen one does not count)"},
      {{50, 700}, std::nullopt, "the first containing window has no 32-bit number"},
      {{50, 450}, std::nullopt, "a window without a layer"},
      {{100, 0}, 42, "top-left corner is inside"},
      {{900, 100}, std::nullopt, "right edge is outside"},
  };
  for (const auto& c : cases) EXPECT_EQ(t->top(c.at), c.top) << c.label;
}

// A world with the target 42 of process 501 and another application's window
// 43 covering part of it; the target's tree can raise 42.
json coveredWorld(bool targetFront) {
  return {
      {"windows", json::array({win(43, 502, bounds(500, 300, 400, 300)), win(41, 501, bounds(0, 0, 300, 300)),
                               win(42, 501, bounds(100, 80, 800, 600))})},
      {"apps", json::array({app(501, "org.example.Target", targetFront), app(502, "org.example.Cover", !targetFront)})},
      {"ax",
       {{"501",
         {{"attrs",
           {{"AXWindows", json::array({json{{"id", "w41"}, {"attrs", {{"AXTitle", "other"}}}, {"window", 41}},
                                       json{{"id", "w42"},
                                            {"attrs", {{"AXTitle", "target"}}},
                                            {"window", 42},
                                            {"settable", {"AXMain"}},
                                            {"actions", {"AXRaise"}}}})}}},
          {"settable", {"AXFrontmost"}}}}}},
  };
}

struct Recorder {
  int sleeps = 0;
  int64_t slept = 0;
};

void countSleeps(simtest::SimHelper& s, Recorder& r) {
  int64_t last = s.world.nowMs();
  s.world.onSleep = [&r, last](sim::SimWorld& w) mutable {
    ++r.sleeps;
    r.slept += w.nowMs() - last;
    last = w.nowMs();
  };
}

std::vector<std::string> changes(simtest::SimHelper& s) {
  std::vector<std::string> out;
  for (auto& e : s.world.log()) {
    std::string what = e["what"];
    if (what == "axSet")
      out.push_back("set " + e["attr"].get<std::string>() + "@" + std::to_string(e["t"].get<int64_t>()));
    else if (what == "axAction")
      out.push_back(e["action"].get<std::string>() + "@" + std::to_string(e["t"].get<int64_t>()));
    else if (what == "activate")
      out.push_back("activate " + std::to_string(e["pid"].get<int>()) + (e["allWindows"] ? " all" : "") + "@" +
                    std::to_string(e["t"].get<int64_t>()));
    else if (what == "raiseWindow")
      out.push_back("raise " + std::to_string(e["number"].get<int>()) + "@" + std::to_string(e["t"].get<int64_t>()));
  }
  return out;
}

TEST(WindowTarget, EnsureFrontReturnsAtOnceWhenAlreadyInFront) {
  // Another window of the same application (41) lies in front of the target:
  // without a point the application being frontmost is enough.
  struct Case {
    std::optional<Point> at;
    const char* label;
  };
  for (const auto& c :
       {Case{std::nullopt, "no point, a sibling window in front"}, Case{Point{150, 400}, "topmost at the point"}}) {
    auto s = makeSim(coveredWorld(true));
    Recorder r;
    countSleeps(*s, r);
    auto t = WindowTarget::create(s->h.os, 42);
    ASSERT_TRUE(t);
    t->ensureFront(c.at);
    EXPECT_EQ(changes(*s), std::vector<std::string>{}) << c.label;
    EXPECT_EQ(r.sleeps, 0) << c.label;
  }
}

TEST(WindowTarget, EnsureFrontRaisesChecksTenTimesThenActivatesAndChecksTwentyMore) {
  // The covering window keeps winning at the point: every check fails.
  auto s = makeSim(coveredWorld(false));
  Recorder r;
  countSleeps(*s, r);
  auto t = WindowTarget::create(s->h.os, 42);
  ASSERT_TRUE(t);
  t->ensureFront(Point{600, 400});
  EXPECT_EQ(changes(*s),
            (std::vector<std::string>{"set AXMain@0", "AXRaise@0", "set AXFrontmost@0", "activate 501 all@150"}));
  EXPECT_EQ(r.sleeps, 30);
  EXPECT_EQ(r.slept, 450);
  auto sets = s->logged("axSet");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]["element"], "/attrs/AXWindows/1");  // the window numbered 42, not the first one
  EXPECT_EQ(sets[0]["value"], true);
  EXPECT_EQ(sets[0]["result"], 0);
  EXPECT_EQ(sets[1]["element"], "");  // the application element
  EXPECT_EQ(sets[1]["value"], true);
}

TEST(WindowTarget, FrontChecksPauseOnlyAfterFailing) {
  // The target comes forward at a given virtual time (its application made
  // frontmost and its window raised); checks that pass do not pause.
  json front = {
      {"windows", json::array({win(42, 501, bounds(100, 80, 800, 600)), win(43, 502, bounds(500, 300, 400, 300))})},
      {"apps", json::array({app(501, "org.example.Target", true), app(502, "org.example.Cover", false)})}};
  struct Case {
    std::optional<int64_t> at;  // when the target comes forward; never when empty
    int64_t endMs;
    bool activated;
  };
  const Case cases[] = {
      {0, 0, false},      // already in front: no raise either
      {45, 45, false},    // third check fails, the remaining seven pass without pausing
      {150, 150, false},  // the tenth pause brings it: the check after the first wait passes
      {151, 165, true},   // activation at 150, one failing check, nineteen passing
      {400, 405, true},   // seventeen failing checks after activating
      {440, 450, true},   // the twentieth pause ends the second wait at 450
      {std::nullopt, 450, true},
  };
  for (const auto& c : cases) {
    json world = coveredWorld(false);
    if (c.at && *c.at == 0)
      world.update(front);
    else if (c.at) {
      json step = front;
      step["at"] = *c.at;
      world["timeline"] = json::array({step});
    }
    auto s = makeSim(world);
    Recorder r;
    countSleeps(*s, r);
    auto t = WindowTarget::create(s->h.os, 42);
    ASSERT_TRUE(t);
    t->ensureFront(Point{600, 400});
    std::string label = c.at ? "front at " + std::to_string(*c.at) : "never front";
    EXPECT_EQ(s->world.nowMs(), c.endMs) << label;
    EXPECT_EQ(r.slept, 15 * r.sleeps) << label;
    EXPECT_EQ(s->logged("activate").size(), c.activated ? 1u : 0u) << label;
  }
}

TEST(WindowTarget, EnsureFrontEdgeCases) {
  struct Case {
    const char* label;
    json world;
    std::optional<Point> at;
    std::vector<std::string> changes;
    int64_t endMs;
    json later = nullptr;  // changes after the target was made
  };
  json noMatch = coveredWorld(false);
  noMatch["ax"]["501"]["attrs"]["AXWindows"][1]["window"] = 99;
  json noApp = coveredWorld(false);
  noApp["apps"] = json::array({app(502, "org.example.Cover", true)});
  json noAx = coveredWorld(false);
  noAx["capabilities"] = {{"accessibility", false}};
  json noTree = coveredWorld(false);
  noTree["ax"].erase("501");
  const Case cases[] = {
      // Activation brings the application forward and no point is asked for:
      // the first check of the second wait passes.
      {"no point, activation works",
       coveredWorld(false),
       std::nullopt,
       {"set AXMain@0", "AXRaise@0", "set AXFrontmost@0", "activate 501 all@150"},
       150},
      {"no matching window element: nothing raised, still frontmost asked",
       noMatch,
       std::nullopt,
       {"set AXFrontmost@0", "activate 501 all@150"},
       150},
      {"the owner is not running: no activation",
       noApp,
       std::nullopt,
       {"set AXMain@0", "AXRaise@0", "set AXFrontmost@0"},
       150},
      {"a point outside every window is never in front",
       coveredWorld(true),
       Point{1200, 700},
       {"set AXMain@0", "AXRaise@0", "set AXFrontmost@0", "activate 501 all@150"},
       450},
      {"without accessibility the window server raises it", noAx, Point{600, 400}, {"raise 42@0"}, 0},
      {"an application without a tree: the window server raises it", noTree, Point{600, 400}, {"raise 42@0"}, 0},
      {"without accessibility, after the window closed",
       noAx,
       std::nullopt,
       {"raise 42@0", "activate 501 all@150"},
       150,
       {{"windows", json::array({win(43, 502, bounds(500, 300, 400, 300))})}}},
  };
  for (const auto& c : cases) {
    auto s = makeSim(c.world);
    auto t = WindowTarget::create(s->h.os, 42);
    ASSERT_TRUE(t) << c.label;
    if (!c.later.is_null()) s->world.applyChanges(c.later, "later");
    t->ensureFront(c.at);
    EXPECT_EQ(changes(*s), c.changes) << c.label;
    EXPECT_EQ(s->world.nowMs(), c.endMs) << c.label;
  }
}

TEST(WindowTarget, AxWindowMatchesTheNumberElseTheOnlyWindow) {
  auto element = [](const char* title, json number) {
    return json{{"attrs", {{"AXTitle", title}}}, {"window", number}};
  };
  struct Case {
    const char* label;
    json windowsAttr;  // the application's "AXWindows"; absent: no tree
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"second of two matches", json::array({element("one", 41), element("two", 42)}), "two"},
      {"first match wins", json::array({element("one", 42), element("two", 42)}), "one"},
      {"two, neither matching", json::array({element("one", 41), element("two", 43)}), std::nullopt},
      {"one, not matching", json::array({element("only", 41)}), "only"},
      {"one without a number", json::array({json{{"attrs", {{"AXTitle", "bare"}}}}}), "bare"},
      {"no windows", json::array(), std::nullopt},
      {"not a list", "windows", std::nullopt},
      {"a list with a non-element", json::array({element("one", 42), "two"}), std::nullopt},
      {"reading fails", {{"error", -25204}}, std::nullopt},
      {"no tree", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    json world = {{"windows", json::array({win(42, 501, bounds(0, 0, 300, 300))})}};
    if (!c.windowsAttr.is_null()) world["ax"] = {{"501", {{"attrs", {{"AXWindows", c.windowsAttr}}}}}};
    auto s = makeSim(world);
    auto t = WindowTarget::create(s->h.os, 42);
    ASSERT_TRUE(t);
    auto w = t->axWindow();
    ASSERT_EQ(w.has_value(), c.title.has_value()) << c.label;
    if (w) {
      auto title = s->h.os.ax.copyAttribute(*w, "AXTitle");
      ASSERT_TRUE(title.value) << c.label;
      EXPECT_EQ(*title.value->get<std::string>(), *c.title) << c.label;
    }
  }
}

}  // namespace
}  // namespace lumaric
