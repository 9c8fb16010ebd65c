// Display resolution levels: the candidate arithmetic as tables, and
// Streamer::setScale walked on the simulated world (its mode switches are
// logged, its clock moves only with the helper's sleeps).
#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/sim_platform.h"
#include "stream/scale.h"
#include "stream/streamer.h"

namespace lumaric {
namespace {

using nlohmann::json;

DisplayMode M(uint64_t id, double w, double h, int64_t pw = 0, bool usable = true) {
  int64_t ph = pw ? int64_t(h * double(pw) / w) : int64_t(h);
  return {id, w, h, pw ? pw : int64_t(w), ph, usable};
}

// A 1512 x 982 high-resolution display with wider, narrower and low-resolution
// modes, in an order that is not sorted.
const std::vector<DisplayMode> kRetina = {M(1, 1800, 1169, 3600), M(2, 1512, 982, 3024), M(3, 1352, 878, 2704),
                                          M(4, 1280, 832),        M(5, 1147, 745, 2294), M(6, 1024, 665, 2048)};

std::vector<uint64_t> ids(const std::vector<DisplayMode>& v) {
  std::vector<uint64_t> out;
  for (const auto& m : v) out.push_back(m.id);
  return out;
}

TEST(ScaleCandidates, Table) {
  struct Case {
    const char* name;
    std::vector<DisplayMode> modes;
    DisplayMode original;
    std::vector<uint64_t> want;
  };
  const std::vector<Case> cases = {
      {"high-resolution display: narrower ones of its kind, widest first", kRetina, kRetina[1], {3, 5, 6}},
      {"low-resolution original takes only low-resolution modes", kRetina, M(9, 1440, 935), {4}},
      {"4:3 on 16:10 is never a candidate",
       {M(1, 1920, 1200), M(2, 1600, 1200), M(3, 1680, 1050), M(4, 1024, 768), M(5, 1280, 800)},
       M(1, 1920, 1200),
       {3, 5}},
      {"the 800-point floor",
       {M(1, 1280, 800), M(2, 1024, 640), M(3, 800, 500), M(4, 720, 450)},
       M(1, 1280, 800),
       {2, 3}},
      {"an 800-point display has none", {M(1, 800, 500), M(2, 640, 400)}, M(1, 800, 500), {}},
      {"the first mode of a width wins, in the system's order",
       {M(1, 1920, 1080), M(7, 1280, 720), M(8, 1280, 720), M(2, 1600, 900)},
       M(1, 1920, 1080),
       {2, 7}},
      {"a mode of another aspect does not block its width",
       {M(1, 1920, 1080), M(7, 1280, 1024), M(8, 1280, 720)},
       M(1, 1920, 1080),
       {8}},
      {"unusable modes are left out",
       {M(1, 1920, 1080), M(2, 1600, 900, 0, false), M(3, 1280, 720)},
       M(1, 1920, 1080),
       {3}},
      {"the original's own width and wider are left out",
       {M(1, 1920, 1080), M(2, 1920, 1080), M(3, 2560, 1440)},
       M(1, 1920, 1080),
       {}},
      // 1.6 against 1.6 +- 0.0299 and 0.0301.
      {"aspect difference just below and above 0.03",
       {M(1, 1600, 1000), M(2, 1000, 1000 / 1.6299), M(3, 1100, 1100 / 1.6301), M(4, 900, 900 / 1.5701),
        M(5, 850, 850 / 1.5699)},
       M(1, 1600, 1000),
       {2, 4}},
      {"no modes at all", {}, M(1, 1920, 1080), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(scale::candidates(c.modes, c.original)), c.want) << c.name;
}

TEST(ScaleCandidates, LevelsPickByNumberAndStopAtTheNarrowest) {
  auto c = scale::candidates(kRetina, kRetina[1]);
  const int64_t big = std::numeric_limits<int64_t>::max();
  const std::vector<std::pair<int64_t, std::optional<uint64_t>>> cases = {
      {1, 3},
      {2, 5},
      {3, 6},
      {4, 6},
      {big, 6},
      {0, std::nullopt},
      {-1, std::nullopt},
      {std::numeric_limits<int64_t>::min(), std::nullopt}};
  for (auto [level, want] : cases) {
    auto t = scale::stepDown(c, level);
    EXPECT_EQ(t ? std::optional<uint64_t>(t->id) : std::nullopt, want) << "level " << level;
  }
  EXPECT_FALSE(scale::stepDown({}, 1));
}

// ---- setScale on the simulated world ----------------------------------------------

json retinaWorld(json extra = json::object()) {
  json modes = json::array();
  for (const auto& m : kRetina)
    modes.push_back({{"id", m.id},
                     {"width", m.width},
                     {"height", m.height},
                     {"pixelWidth", m.pixelWidth},
                     {"pixelHeight", m.pixelHeight}});
  json w = {
      {"displays", {{{"id", 1}, {"bounds", {0, 0, 1512, 982}}, {"main", true}, {"modes", modes}, {"currentMode", 2}}}}};
  w.update(extra);
  return w;
}

json smallWorld() {
  return json::parse(R"({
    "displays": [{"id": 1, "bounds": [0, 0, 800, 500], "currentMode": 1,
                  "modes": [{"id": 1, "width": 800, "height": 500}, {"id": 2, "width": 640, "height": 400}]}],
    "windows": [{"number": 42, "layer": 0, "bounds": {"X": 10, "Y": 10, "Width": 400, "Height": 300}}]})");
}

// A display session (or window session) on a world; `displays` stands in for
// the world's displays where a test needs behaviour the world cannot show.
struct SimSession {
  explicit SimSession(const json& w, Displays* displays = nullptr)
      : world(sim::SimWorld::fromJson(w, "test world")), sim(world) {
    Platform& os = sim.platform();
    s = std::make_shared<Streamer>(StreamerEnv{queues, os.capture, displays ? *displays : os.displays, os.input,
                                               [](const std::vector<uint8_t>&) {}, [](const std::string&, int) {},
                                               &os.system, os.caps.modeSwitching},
                                   10);
  }
  ~SimSession() { s.reset(); }
  // The modes switched to, in order.
  std::vector<uint64_t> switches() const {
    std::vector<uint64_t> out;
    for (auto& e : world.log())
      if (e["what"] == "modeSwitch") out.push_back(e["mode"].get<uint64_t>());
    return out;
  }

  sim::SimWorld world;
  sim::SimPlatform sim;
  Dispatch queues;
  std::shared_ptr<Streamer> s;
};

TEST(SetScale, LevelsOnTheRetinaDisplay) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t level;
    const char* answer;
    std::vector<uint64_t> switches;
    Size bounds;
  };
  const std::vector<Case> cases = {
      {1, R"({"h":878,"level":1,"origH":982,"origW":1512,"w":1352})", {3}, {1352, 878}},
      {2, R"({"h":745,"level":2,"origH":982,"origW":1512,"w":1147})", {5}, {1147, 745}},
      {3, R"({"h":665,"level":3,"origH":982,"origW":1512,"w":1024})", {6}, {1024, 665}},
      {7, R"({"h":665,"level":7,"origH":982,"origW":1512,"w":1024})", {6}, {1024, 665}},
      {big, R"({"h":665,"level":9223372036854775807,"origH":982,"origW":1512,"w":1024})", {6}, {1024, 665}},
      {0, R"({"h":982,"level":0,"origH":982,"origW":1512,"w":1512})", {}, {1512, 982}},
      {-3, R"({"h":982,"level":-3,"origH":982,"origW":1512,"w":1512})", {}, {1512, 982}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    SimSession t(retinaWorld());
    t.s->startDisplay(1);
    t.s->h264().forceKey = false;
    EXPECT_EQ(t.s->setScale(c.level).dump(), c.answer);
    EXPECT_EQ(t.switches(), c.switches);
    EXPECT_EQ(t.s->displayBounds(), (Rect{0, 0, c.bounds.width, c.bounds.height}));
    EXPECT_DOUBLE_EQ(t.s->pixelScale(), 2.0);
    // The view is applied again on the new size: the whole display.
    EXPECT_EQ(t.s->config().sourceRect, (Rect{0, 0, c.bounds.width, c.bounds.height}));
    EXPECT_TRUE(t.s->h264().forceKey.load());
    // One 100 ms poll sees a switch; without one nothing sleeps.
    EXPECT_EQ(t.world.nowMs(), c.switches.empty() ? 0 : 100);
  }
}

TEST(SetScale, KeepsTheFirstOriginalAndGoesBackToIt) {
  SimSession t(retinaWorld());
  t.s->startDisplay(1);
  EXPECT_EQ(t.s->setScale(2).dump(), R"({"h":745,"level":2,"origH":982,"origW":1512,"w":1147})");
  EXPECT_EQ(t.s->setScale(1).dump(), R"({"h":878,"level":1,"origH":982,"origW":1512,"w":1352})");
  EXPECT_EQ(t.s->setScale(0).dump(), R"({"h":982,"level":0,"origH":982,"origW":1512,"w":1512})");
  EXPECT_EQ(t.s->setScale(0).dump(), R"({"h":982,"level":0,"origH":982,"origW":1512,"w":1512})");
  EXPECT_EQ(t.switches(), (std::vector<uint64_t>{5, 3, 2}));
  EXPECT_EQ(t.s->displayBounds(), (Rect{0, 0, 1512, 982}));
}

TEST(SetScale, FailuresChangeNothing) {
  struct Case {
    const char* name;
    json world;
    int64_t level;
    const char* answer;
    size_t switches;
  };
  json noMode = retinaWorld();
  noMode["displays"][0].erase("currentMode");
  const std::vector<Case> cases = {
      {"switch refused", retinaWorld({{"power", {{"modeSwitchError", 1000}}}}), 1,
       R"j({"error":"切换分辨率失败 (1000)"})j", 1},
      {"negative code", retinaWorld({{"power", {{"modeSwitchError", -7}}}}), 2, R"j({"error":"切换分辨率失败 (-7)"})j",
       1},
      {"no readable mode", noMode, 1, R"({"error":"no display mode"})", 0},
      {"no readable mode, level 0", noMode, 0, R"({"error":"no display mode"})", 0},
      {"800-point display", smallWorld(), 1, R"({"error":"这台显示器没有更低的分辨率","h":500,"w":800})", 0},
      {"display that cannot switch", retinaWorld({{"capabilities", {{"modeSwitching", false}}}}), 1,
       R"({"error":"这台显示器没有更低的分辨率","h":982,"w":1512})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession t(c.world);
    t.s->startDisplay(1);
    t.s->updateView({0, 0, 0.5, 0.5}, 800, 800);
    CaptureConfig before = t.s->config();
    Rect bounds = t.s->displayBounds();
    t.s->h264().forceKey = false;
    EXPECT_EQ(t.s->setScale(c.level).dump(), c.answer);
    EXPECT_EQ(t.switches().size(), c.switches);
    EXPECT_EQ(t.s->displayBounds(), bounds);
    EXPECT_EQ(t.s->config().sourceRect, before.sourceRect);
    EXPECT_EQ(t.s->config().width, before.width);
    EXPECT_FALSE(t.s->h264().forceKey.load());
    EXPECT_EQ(t.world.nowMs(), 0);
  }
}

TEST(SetScale, DisplayThatCannotSwitchStillAnswersLevelZero) {
  SimSession t(retinaWorld({{"capabilities", {{"modeSwitching", false}}}}));
  t.s->startDisplay(1);
  EXPECT_EQ(t.s->setScale(0).dump(), R"({"h":982,"level":0,"origH":982,"origW":1512,"w":1512})");
  EXPECT_TRUE(t.switches().empty());
}

TEST(SetScale, PendingUntilTheDisplayIsKnownThenAppliedAtStart) {
  SimSession t(retinaWorld());
  EXPECT_EQ(t.s->setScale(5).dump(), R"({"level":5,"pending":true})");
  EXPECT_EQ(t.s->setScale(2).dump(), R"({"level":2,"pending":true})");
  EXPECT_TRUE(t.switches().empty());
  t.s->startDisplay(1);  // applies the last level asked for, once
  EXPECT_EQ(t.switches(), (std::vector<uint64_t>{5}));
  EXPECT_EQ(t.s->displayBounds(), (Rect{0, 0, 1147, 745}));
}

TEST(SetScale, WindowSessionsAreAlwaysPending) {
  SimSession t(smallWorld());
  t.s->startWindow(42);
  for (int64_t level : {1, 0, -2, 3})
    EXPECT_EQ(t.s->setScale(level).dump(), json({{"pending", true}, {"level", level}}).dump());
  EXPECT_TRUE(t.switches().empty());
  EXPECT_EQ(t.world.nowMs(), 0);
}

// The world's displays, with an original mode that differs from the current
// one (another session stepped the display down) and optionally bounds that
// never follow a switch.
struct SteppedDisplays : Displays {
  explicit SteppedDisplays(Displays& d) : inner(d) {}
  std::vector<uint32_t> activeDisplays(uint32_t max) override { return inner.activeDisplays(max); }
  uint32_t mainDisplay() override { return inner.mainDisplay(); }
  Rect bounds(uint32_t d) override { return frozen ? *frozen : inner.bounds(d); }
  std::optional<DisplayMode> currentMode(uint32_t d) override { return inner.currentMode(d); }
  std::optional<DisplayMode> originalMode(uint32_t d) override { return original ? original : inner.originalMode(d); }
  std::vector<DisplayMode> allModes(uint32_t d, bool dup) override { return inner.allModes(d, dup); }
  int32_t switchMode(uint32_t d, const DisplayMode& m) override { return inner.switchMode(d, m); }
  std::vector<uint32_t> displaysWithPoint(Point p) override { return inner.displaysWithPoint(p); }
  Displays& inner;
  std::optional<DisplayMode> original;
  std::optional<Rect> frozen;
};

TEST(SetScale, TakesTheOriginalFromBeforeAnotherSessionsStep) {
  json w = retinaWorld();
  w["displays"][0]["currentMode"] = 3;  // a first session holds level 1
  w["displays"][0]["bounds"] = {0, 0, 1352, 878};
  sim::SimWorld probe = sim::SimWorld::fromJson(w, "probe");
  sim::SimPlatform probeSim(probe);
  SteppedDisplays stepped(probeSim.platform().displays);
  stepped.original = kRetina[1];
  SimSession t(w, &stepped);  // its displays are the probe world's
  t.s->startDisplay(1);
  EXPECT_EQ(t.s->setScale(2).dump(), R"({"h":745,"level":2,"origH":982,"origW":1512,"w":1147})");
  EXPECT_EQ(t.s->setScale(0).dump(), R"({"h":982,"level":0,"origH":982,"origW":1512,"w":1512})");
  std::vector<uint64_t> modes;
  for (auto& e : probe.log())
    if (e["what"] == "modeSwitch") modes.push_back(e["mode"]);
  EXPECT_EQ(modes, (std::vector<uint64_t>{5, 2}));
}

TEST(SetScale, ASwitchThatNeverShowsPollsTwentyTimesAndGoesOn) {
  json w = retinaWorld();
  sim::SimWorld shown = sim::SimWorld::fromJson(w, "shown");
  sim::SimPlatform shownSim(shown);
  SteppedDisplays late(shownSim.platform().displays);
  late.frozen = Rect{0, 0, 1512, 982};
  SimSession t(w, &late);
  t.s->startDisplay(1);
  EXPECT_EQ(t.s->setScale(1).dump(), R"({"h":878,"level":1,"origH":982,"origW":1512,"w":1352})");
  // The sleeps go through the session's clock: 20 polls of 100 ms.
  EXPECT_EQ(t.world.nowMs(), 2000);
  EXPECT_EQ(t.s->displayBounds(), (Rect{0, 0, 1512, 982}));
  EXPECT_TRUE(t.s->h264().forceKey.load());
}

}  // namespace
}  // namespace lumaric
