// The pointer handler on the simulated desktop: commands in, logged events out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/held_input.h"
#include "input/pointer.h"
#include "input_sim.h"

namespace lumaric {
namespace {

using nlohmann::json;
using Events = std::vector<std::string>;

struct Probe {
  int64_t id;
  Rect bounds;
  std::optional<int32_t> pid;
};

// A pointer on a fresh world; with `windowId` it is bound to that window.
struct Session {
  explicit Session(Rect r = {0, 0, 1920, 1080}, json world = json::object(), std::optional<uint32_t> windowId = {})
      : sim(world) {
    text = TextInjector::create(sim.os(), sim.src(), queues);
    PointerEnv env{sim.os(), sim.src(), text, [this](int64_t id, std::function<Rect()> b, std::optional<int32_t> pid) {
                     probes.push_back({id, b(), pid});
                   }};
    if (windowId) {
      std::shared_ptr<WindowTarget> t = WindowTarget::create(sim.os(), *windowId);
      EXPECT_TRUE(t);
      pointer = std::make_unique<Pointer>(env, t);
    } else {
      pointer = std::make_unique<Pointer>(env, std::function<Rect()>([r] { return r; }));
    }
  }
  // Each command as the command reader hands it over: parsed, and nothing
  // for an object without a string "type".
  void run(const std::vector<json>& commands) {
    for (const auto& c : commands)
      if (auto typed = parseInputCommand(c)) pointer->handle(*typed);
  }
  Events mouse() { return sim.mouseEvents(); }
  std::vector<int64_t> times() {
    std::vector<int64_t> t;
    for (auto& e : sim.events()) t.push_back(e["t"]);
    return t;
  }

  Dispatch queues;
  inputtest::InputSim sim;
  std::shared_ptr<TextInjector> text;
  std::vector<Probe> probes;
  std::unique_ptr<Pointer> pointer;
};

struct Case {
  const char* name;
  std::vector<json> commands;
  Events want;
};

void runTable(const std::vector<Case>& cases, Rect r = {0, 0, 1920, 1080}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(r);
    s.run(c.commands);
    EXPECT_EQ(s.mouse(), c.want);
  }
}

TEST(Pointer, Taps) {
  const std::string cmd = std::to_string(inputtest::kShortcutFlag);
  runTable({
      {"a display tap",
       {{{"type", "tap"}, {"x", 0.5}, {"y", 0.25}}},
       {"mouseMoved 960,270 b0 c1 f0", "leftMouseDown 960,270 b0 c1 f0", "leftMouseUp 960,270 b0 c1 f0"}},
      {"count 2",
       {{{"type", "tap"}, {"x", 0}, {"y", 0}, {"count", 2}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c2 f0", "leftMouseUp 0,0 b0 c2 f0"}},
      {"count 0",
       {{{"type", "tap"}, {"count", 0}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c1 f0", "leftMouseUp 0,0 b0 c1 f0"}},
      {"count -3",
       {{{"type", "tap"}, {"count", -3}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c1 f0", "leftMouseUp 0,0 b0 c1 f0"}},
      {"count of the wrong type",
       {{{"type", "tap"}, {"count", "2"}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c1 f0", "leftMouseUp 0,0 b0 c1 f0"}},
      {"right tap",
       {{{"type", "tap"}, {"x", 1}, {"y", 1}, {"button", "right"}}},
       {"mouseMoved 1920,1080 b0 c1 f0", "rightMouseDown 1920,1080 b1 c1 f0", "rightMouseUp 1920,1080 b1 c1 f0"}},
      {"any other button is left",
       {{{"type", "tap"}, {"button", "middle"}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c1 f0", "leftMouseUp 0,0 b0 c1 f0"}},
      {"modifiers on press and release only",
       {{{"type", "tap"}, {"mods", {"cmd", 7, "nope"}}}},
       {"mouseMoved 0,0 b0 c1 f0", "leftMouseDown 0,0 b0 c1 f" + cmd, "leftMouseUp 0,0 b0 c1 f" + cmd}},
      {"fractions outside the rectangle and coordinates of the wrong type",
       {{{"type", "tap"}, {"x", -0.5}, {"y", "0.5"}}},
       {"mouseMoved -960,0 b0 c1 f0", "leftMouseDown -960,0 b0 c1 f0", "leftMouseUp -960,0 b0 c1 f0"}},
  });
}

TEST(Pointer, TapHoldsThePressTwentyMilliseconds) {
  Session s;
  s.run({{{"type", "tap"}, {"x", 0.5}, {"y", 0.5}}});
  auto t = s.times();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_GE(t[2] - t[1], 20);
}

TEST(Pointer, ProbesStartAfterLeftClicksOnly) {
  struct ProbeCase {
    const char* name;
    json command;
    std::optional<int64_t> probe;
  };
  const ProbeCase cases[] = {
      {"tap with probe", {{"type", "tap"}, {"probe", 9}}, 9},
      {"tap with an integral real", {{"type", "tap"}, {"probe", 4.0}}, 4},
      {"tap without probe", {{"type", "tap"}}, std::nullopt},
      {"tap with a probe that is not an integer", {{"type", "tap"}, {"probe", 1.5}}, std::nullopt},
      {"right tap", {{"type", "tap"}, {"button", "right"}, {"probe", 9}}, std::nullopt},
      {"left release", {{"type", "button"}, {"phase", "up"}, {"button", "left"}, {"probe", 7}}, 7},
      {"release of the default button", {{"type", "button"}, {"probe", 7}}, 7},
      {"left press", {{"type", "button"}, {"phase", "down"}, {"button", "left"}, {"probe", 7}}, std::nullopt},
      {"right release", {{"type", "button"}, {"phase", "up"}, {"button", "right"}, {"probe", 7}}, std::nullopt},
      {"up", {{"type", "up"}, {"probe", 7}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({10, 20, 300, 400});
    s.run({c.command});
    if (!c.probe) {
      EXPECT_TRUE(s.probes.empty());
      continue;
    }
    ASSERT_EQ(s.probes.size(), 1u);
    EXPECT_EQ(s.probes[0].id, *c.probe);
    EXPECT_EQ(s.probes[0].bounds, (Rect{10, 20, 300, 400}));
    EXPECT_EQ(s.probes[0].pid, std::nullopt);
  }
}

TEST(Pointer, PressMoveRelease) {
  const std::string shift = std::to_string(inputtest::kShiftFlag);
  runTable(
      {
          {"down, move, up, move",
           {{{"type", "down"}, {"x", 0.1}, {"y", 0.1}, {"mods", {"cmd"}}},
            {{"type", "move"}, {"x", 0.2}, {"y", 0.2}},
            {{"type", "up"}, {"x", 0.2}, {"y", 0.2}, {"mods", {"cmd"}}},
            {{"type", "move"}, {"x", 0.3}, {"y", 0.3}}},
           {"mouseMoved 10,10 b0 c1 f0", "leftMouseDown 10,10 b0 c1 f0", "leftMouseDragged 20,20 b0 c1 f0",
            "leftMouseUp 20,20 b0 c1 f0", "mouseMoved 30,30 b0 c1 f0"}},
          {"moves carry the modifiers",
           {{{"type", "move"}, {"x", 0.5}, {"mods", {"shift"}}}},
           {"mouseMoved 50,0 b0 c1 f" + shift}},
          {"right button drag",
           {{{"type", "button"}, {"button", "right"}, {"phase", "down"}, {"x", 0.1}},
            {{"type", "move"}, {"x", 0.2}},
            {{"type", "button"}, {"button", "right"}, {"phase", "up"}, {"x", 0.2}},
            {{"type", "move"}, {"x", 0.3}}},
           {"rightMouseDown 10,0 b1 c1 f0", "rightMouseDragged 20,0 b1 c1 f0", "rightMouseUp 20,0 b1 c1 f0",
            "mouseMoved 30,0 b0 c1 f0"}},
          {"middle button drag, count and modifiers on press and release",
           {{{"type", "button"}, {"button", "middle"}, {"phase", "down"}, {"count", 2}, {"mods", {"shift"}}},
            {{"type", "move"}, {"x", 0.5}},
            {{"type", "button"}, {"button", "middle"}, {"count", -1}, {"mods", {"shift"}}}},
           {"otherMouseDown 0,0 b2 c2 f" + shift, "otherMouseDragged 50,0 b2 c1 f0",
            "otherMouseUp 0,0 b2 c1 f" + shift}},
          {"left held by a button command drags before right",
           {{{"type", "button"}, {"phase", "down"}},
            {{"type", "button"}, {"button", "right"}, {"phase", "down"}},
            {{"type", "move"}, {"x", 1}}},
           {"leftMouseDown 0,0 b0 c1 f0", "rightMouseDown 0,0 b1 c1 f0", "leftMouseDragged 100,0 b0 c1 f0"}},
          {"an unknown button name presses left but does not drag",
           {{{"type", "button"}, {"button", "thumb"}, {"phase", "down"}},
            {{"type", "move"}, {"x", 1}},
            {{"type", "button"}, {"button", "thumb"}, {"phase", "up"}}},
           {"leftMouseDown 0,0 b0 c1 f0", "mouseMoved 100,0 b0 c1 f0", "leftMouseUp 0,0 b0 c1 f0"}},
          {"drag leaves down alone",
           {{{"type", "drag"}, {"x0", 0}, {"y0", 0}, {"x1", 0.1}, {"y1", 0}}, {{"type", "move"}, {"x", 0.5}}},
           {"leftMouseDown 0,0 b0 c1 f0", "leftMouseDragged 1,0 b0 c1 f0", "leftMouseDragged 2,0 b0 c1 f0",
            "leftMouseDragged 3,0 b0 c1 f0", "leftMouseDragged 4,0 b0 c1 f0", "leftMouseDragged 5,0 b0 c1 f0",
            "leftMouseDragged 6,0 b0 c1 f0", "leftMouseDragged 7,0 b0 c1 f0", "leftMouseDragged 8,0 b0 c1 f0",
            "leftMouseDragged 9,0 b0 c1 f0", "leftMouseDragged 10,0 b0 c1 f0", "leftMouseUp 10,0 b0 c1 f0",
            "mouseMoved 50,0 b0 c1 f0"}},
      },
      {0, 0, 100, 100});
}

TEST(Pointer, DragInTenStepsOverAtLeast120Ms) {
  Session s({0, 0, 100, 100});
  s.run({{{"type", "drag"}, {"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}, {"mods", {"cmd"}}}});
  Events want = {"leftMouseDown 0,0 b0 c1 f0"};
  for (int k = 1; k <= 10; ++k)
    want.push_back("leftMouseDragged " + std::to_string(k * 10) + "," + std::to_string(k * 10) + " b0 c1 f0");
  want.push_back("leftMouseUp 100,100 b0 c1 f0");
  EXPECT_EQ(s.mouse(), want);
  auto t = s.times();
  EXPECT_GE(t.back() - t.front(), 120);
  EXPECT_GE(s.sim.world.nowMs(), 120);
}

TEST(Pointer, Scrolls) {
  const double inf = std::numeric_limits<double>::infinity();
  runTable(
      {
          {"halves away from zero",
           {{{"type", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"dy", 2.5}, {"dx", -2.5}}},
           {"mouseMoved 200,400 b0 c1 f0", "scrollWheel 200,400 w1=3 w2=-3 f0"}},
          {"negative vertical",
           {{{"type", "scroll"}, {"dy", -2.5}, {"dx", 2.4}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=-3 w2=2 f0"}},
          {"fractions of the rectangle with n 1",
           {{{"type", "scroll"}, {"n", 1}, {"dy", 0.1}, {"dx", -0.25}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=80 w2=-100 f0"}},
          {"n 1.0 counts as 1",
           {{{"type", "scroll"}, {"n", 1.0}, {"dy", 0.1}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=80 w2=0 f0"}},
          {"pixels with n 2",
           {{{"type", "scroll"}, {"n", 2}, {"dy", 0.1}, {"dx", 7}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=0 w2=7 f0"}},
          {"modifiers do not apply",
           {{{"type", "scroll"}, {"dy", 1}, {"mods", {"cmd"}}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=1 w2=0 f0"}},
          {"no amounts", {{{"type", "scroll"}}}, {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=0 w2=0 f0"}},
          {"beyond 32 bits: the nearest bound",
           {{{"type", "scroll"}, {"dy", 1e12}, {"dx", -1e12}}},
           {"mouseMoved 0,0 b0 c1 f0", "scrollWheel 0,0 w1=2147483647 w2=-2147483648 f0"}},
          {"not finite: no scroll event", {{{"type", "scroll"}, {"dy", inf}, {"dx", 1}}}, {"mouseMoved 0,0 b0 c1 f0"}},
          {"overflowing as a fraction", {{{"type", "scroll"}, {"n", 1}, {"dy", 1e308}}}, {"mouseMoved 0,0 b0 c1 f0"}},
      },
      {0, 0, 400, 800});
  EXPECT_EQ(Pointer::wheelAmount(std::nan("")), std::nullopt);
  EXPECT_EQ(Pointer::wheelAmount(-0.5), -1);
  EXPECT_EQ(Pointer::wheelAmount(0.49), 0);
}

TEST(Pointer, KeysAndIgnoredCommands) {
  Session s;
  s.run({{{"type", "key"}, {"key", "v"}, {"mods", {"cmd"}}},
         {{"type", "keyx"}, {"code", "KeyQ"}, {"key", "q"}},
         {{"type", "keyx"}, {"code", "KeyQ"}, {"key", "q"}, {"phase", "up"}},
         {{"type", "keyx"}, {"code", "KeyW"}, {"phase", "down"}, {"mods", {"shift"}}},
         {{"type", "keyx"}, {"code", 5}, {"key", "Tab"}},
         {{"type", "key"}},
         {{"type", "nothing"}, {"x", 0.5}},
         {{"type", 3}},
         {{"x", 0.5}},
         {{"type", "Tap"}}});
  EXPECT_EQ(s.sim.keyEvents(), (Events{"down KeyV 0x100000", "up KeyV 0x100000", "down KeyQ 0x0", "up KeyQ 0x0",
                                       "down KeyW 0x20000", "down Tab 0x0"}));
}

TEST(Pointer, PendingTextIsPastedBeforeAnyOtherCommand) {
  struct TextCase {
    const char* name;
    json next;
    bool flushes;
  };
  const TextCase cases[] = {
      {"an unrecognised type", {{"type", "nothing"}}, true},
      {"a key", {{"type", "key"}, {"key", "Enter"}}, true},
      {"a move", {{"type", "move"}}, true},
      {"more text", {{"type", "text"}, {"text", "c"}}, false},
      {"no type", {{"key", "Enter"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.run({{{"type", "text"}, {"text", "a"}}, {{"type", "text"}, {"text", "b"}}, c.next});
    auto sets = s.sim.logged("pasteboardSet");
    // Checked at once: the collection delay has not passed yet.
    if (!c.flushes) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0]["value"], "ab");
    auto ev = s.sim.events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0]["key"], "KeyV");
    if (c.next["type"] == "key") {
      ASSERT_EQ(ev.size(), 4u);
      EXPECT_EQ(ev[2]["key"], "Enter");
      EXPECT_GE(ev[2]["t"].get<int64_t>() - ev[1]["t"].get<int64_t>(), 160);
    }
  }
}

TEST(Pointer, WhatIsLeftPressedIsReleasedAtTheEnd) {
  Session s({0, 0, 100, 100});
  s.run({{{"type", "down"}, {"x", 0.5}, {"y", 0.5}},
         {{"type", "move"}, {"x", 0.7}, {"y", 0.5}},
         {{"type", "button"}, {"button", "right"}, {"phase", "down"}},
         {{"type", "keyx"}, {"code", "KeyA"}, {"phase", "down"}},
         {{"type", "keyx"}, {"code", "ShiftLeft"}, {"key", "Shift"}, {"phase", "down"}}});
  size_t before = s.sim.events().size();
  s.sim.world.pointer = {70, 50};
  EXPECT_EQ(HeldInput::shared().releaseAll(s.sim.os().input, s.sim.src()), 3u);
  Events all = s.mouse();
  EXPECT_EQ(Events(all.begin() + long(before), all.end()),
            (Events{"keyUp KeyA", "leftMouseUp 70,50 b0 c1 f0", "rightMouseUp 70,50 b1 c1 f0"}));
}

// A window stream: window 42 of process 501 lies behind window 43 of the
// frontmost process 502; without accessibility the window server raises it.
json windowWorld() {
  auto bounds = [](double x, double y, double w, double h) {
    return json{{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}};
  };
  return {{"windows",
           {{{"number", 43}, {"ownerPid", 502}, {"layer", 0}, {"bounds", bounds(0, 0, 1920, 1080)}},
            {{"number", 42}, {"ownerPid", 501}, {"layer", 0}, {"bounds", bounds(100, 80, 800, 600)}}}},
          {"apps", {{{"pid", 501}, {"name", "Target"}}, {{"pid", 502}, {"name", "Other"}, {"frontmost", true}}}},
          {"capabilities", {{"accessibility", false}}}};
}

void moveWindow(inputtest::InputSim& sim, uint32_t number, double x, double y) {
  std::lock_guard g(sim.world.mu);
  for (auto& w : sim.world.windows)
    if (w.number() == number) {
      w.entry["bounds"]["X"] = x;
      w.entry["bounds"]["Y"] = y;
    }
}

TEST(Pointer, WindowPreparation) {
  struct PrepCase {
    const char* name;
    json command;
    bool raised;
    std::optional<Point> firstMouse;  // where the first mouse event lands: refreshed frame or the old one
  };
  const PrepCase cases[] = {
      {"tap", {{"type", "tap"}}, true, Point{300, 200}},
      {"down", {{"type", "down"}}, true, Point{300, 200}},
      {"button press", {{"type", "button"}, {"phase", "down"}}, true, Point{300, 200}},
      {"button release", {{"type", "button"}, {"phase", "up"}}, false, Point{100, 80}},
      {"drag", {{"type", "drag"}}, true, Point{300, 200}},
      {"scroll", {{"type", "scroll"}, {"dy", 1}}, true, Point{300, 200}},
      {"move", {{"type", "move"}}, false, Point{100, 80}},
      {"up", {{"type", "up"}}, false, Point{100, 80}},
      {"keyx press", {{"type", "keyx"}, {"code", "KeyA"}, {"phase", "down"}}, true, std::nullopt},
      {"keyx without phase", {{"type", "keyx"}, {"code", "KeyA"}}, false, std::nullopt},
      {"keyx release", {{"type", "keyx"}, {"code", "KeyA"}, {"phase", "up"}}, false, std::nullopt},
      {"key", {{"type", "key"}, {"key", "a"}}, true, std::nullopt},
      {"text", {{"type", "text"}, {"text", "a"}}, true, std::nullopt},
      {"unrecognised", {{"type", "nothing"}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({}, windowWorld(), 42);
    moveWindow(s.sim, 42, 300, 200);  // seen only by a refresh
    s.run({c.command});
    auto raises = s.sim.logged("raiseWindow");
    EXPECT_EQ(raises.size(), c.raised ? 1u : 0u);
    if (c.raised && !raises.empty()) {
      EXPECT_EQ(raises[0]["number"], 42);
    }
    auto ev = s.sim.events();
    if (c.firstMouse) {
      ASSERT_FALSE(ev.empty());
      EXPECT_EQ(ev[0]["x"], c.firstMouse->x);
      EXPECT_EQ(ev[0]["y"], c.firstMouse->y);
    }
    // The raise comes before the command's events.
    if (c.raised && !ev.empty()) {
      auto log = s.sim.world.log();
      size_t raiseAt = 0, eventAt = 0;
      for (size_t i = 0; i < log.size(); ++i) {
        if (log[i]["what"] == "raiseWindow" && !raiseAt) raiseAt = i + 1;
        if (log[i]["what"] == "event" && !eventAt) eventAt = i + 1;
      }
      EXPECT_LT(raiseAt, eventAt);
    }
  }
}

TEST(Pointer, WindowClicksProbeWithTheOwnerAndTheLiveFrame) {
  Session s({}, windowWorld(), 42);
  s.run({{{"type", "tap"}, {"x", 0.5}, {"y", 0.5}, {"probe", 3}}});
  ASSERT_EQ(s.probes.size(), 1u);
  EXPECT_EQ(s.probes[0].id, 3);
  EXPECT_EQ(s.probes[0].pid, 501);
  EXPECT_EQ(s.probes[0].bounds, (Rect{100, 80, 800, 600}));
  EXPECT_EQ(s.mouse()[0], "mouseMoved 500,380 b0 c1 f0");
}

TEST(Pointer, ScrollingRefreshesTheFrameAtMostOnceASecond) {
  Session s({}, windowWorld(), 42);
  json scroll = {{"type", "scroll"}, {"dy", 1}};
  auto scrollX = [&] {
    size_t n = s.sim.events().size();
    s.run({scroll});
    return s.sim.events()[n]["x"].get<double>();
  };
  EXPECT_EQ(scrollX(), 100);  // the first scroll refreshes (the frame is unchanged)
  moveWindow(s.sim, 42, 300, 200);
  s.sim.world.advanceMs(500);
  EXPECT_EQ(scrollX(), 100);  // 0.5 s later: no refresh
  s.sim.world.advanceMs(700);
  EXPECT_EQ(scrollX(), 300);  // 1.2 s after the first: refreshed
  moveWindow(s.sim, 42, 500, 200);
  s.sim.world.advanceMs(900);
  EXPECT_EQ(scrollX(), 300);
}

TEST(Pointer, ScrollOverTheTargetDoesNotRaiseIt) {
  json world = windowWorld();
  std::swap(world["windows"][0], world["windows"][1]);  // 42 on top
  Session s({}, world, 42);
  s.run({{{"type", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"dy", 1}}});
  EXPECT_TRUE(s.sim.logged("raiseWindow").empty());
  s.run({{{"type", "scroll"}, {"x", 1.5}, {"y", 0.5}, {"dy", 1}}});  // outside: window 43 is topmost there
  EXPECT_EQ(s.sim.logged("raiseWindow").size(), 1u);
}

}  // namespace
}  // namespace lumaric
