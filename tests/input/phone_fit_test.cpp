// Fitting a window on the simulated desktop, through its accessibility
// element and through the window server: the placement arithmetic, the
// settle polls read off the virtual clock, the memory of the frame from
// before the first fit, and the saved-frame file shared with later processes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "input/phone_fit.h"
#include "input/saved_frame.h"
#include "input/window_target.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr uint32_t kWindow = 42;
// The window's owner, as the saved file names it (process 501 started at 7).
constexpr const char* kOwner = R"("pid":501,"start":7)";

// A frame file's text for the window's owner: `frame` is {"x",...,"h"}.
std::string owned(std::string frame) {
  frame.insert(frame.rfind('}'), std::string(",") + kOwner);
  return frame;
}

// The two ways a window is driven: its accessibility element, or the window
// server by number (a backend without accessibility trees).
enum class Path { Ax, WindowServer };
const char* name(Path p) { return p == Path::Ax ? "accessibility" : "window server"; }
constexpr Path kPaths[] = {Path::Ax, Path::WindowServer};

struct Home {
  Home() {
    char tmpl[] = "/tmp/phonefit-test-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string fitDir() const { return dir + "/.iphone-lumaric/fit"; }
  std::string file(uint32_t id = kWindow) const { return fitDir() + "/" + std::to_string(id) + ".json"; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fitDir());
    std::ofstream(fitDir() + "/" + name) << text;
  }
  std::string read(uint32_t id = kWindow) const {
    std::ifstream in(file(id));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(uint32_t id = kWindow) const { return fs::exists(file(id)); }
  std::string dir;
};

struct WorldSetup {
  Path path = Path::Ax;
  Rect frame{100, 50, 1200, 800};
  std::vector<Rect> displays{{0, 0, 1440, 900}};
  std::optional<Size> minSize{}, maxSize{};
  bool trusted = true;
};

json bounds(Rect r) { return {{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}}; }

json world(const WorldSetup& s, const Home& home) {
  json displays = json::array();
  for (size_t i = 0; i < s.displays.size(); ++i) {
    const Rect& d = s.displays[i];
    displays.push_back({{"id", i + 1}, {"bounds", {d.x, d.y, d.width, d.height}}, {"main", i == 0}});
  }
  json win = {{"number", kWindow}, {"ownerPid", 501}, {"layer", 0}, {"bounds", bounds(s.frame)}};
  if (s.minSize) win["minSize"] = {s.minSize->width, s.minSize->height};
  if (s.maxSize) win["maxSize"] = {s.maxSize->width, s.maxSize->height};
  json axWindow = {{"id", "w"},
                   {"window", kWindow},
                   {"attrs",
                    {{"AXRole", "AXWindow"},
                     {"AXPosition", {{"point", {s.frame.x, s.frame.y}}}},
                     {"AXSize", {{"size", {s.frame.width, s.frame.height}}}}}},
                   {"settable", {"AXPosition", "AXSize"}}};
  return {{"displays", displays},
          {"windows", json::array({win})},
          {"apps", json::array({{{"pid", 501}, {"frontmost", true}, {"started", 7}}})},
          {"ax", {{"501", {{"attrs", {{"AXWindows", json::array({axWindow})}}}}}}},
          {"permissions", {{"screen", true}, {"ax", s.trusted}}},
          {"home", home.dir},
          {"capabilities", {{"accessibility", s.path == Path::Ax}}}};
}

// A helper on the world with its window target.
struct Fit {
  Fit(const WorldSetup& setup, const Home& home) : path(setup.path), sim(world(setup, home)) {
    target = WindowTarget::create(sim.h.os, kWindow);
    fit = std::make_unique<PhoneFit>(sim.h.os);
  }
  // The frames the fit asked for, in order, whichever path set them (an
  // accessibility placement is position, size, position again).
  std::vector<Rect> placements() const {
    std::vector<Rect> out;
    if (path == Path::WindowServer) {
      for (auto& e : sim.logged("setWindowFrame"))
        out.push_back({e["x"].get<double>(), e["y"].get<double>(), e["w"].get<double>(), e["h"].get<double>()});
      return out;
    }
    auto sets = sim.logged("axSet");
    for (size_t i = 0; i + 2 < sets.size(); i += 3) {
      EXPECT_EQ(sets[i]["attr"], "AXPosition");
      EXPECT_EQ(sets[i + 1]["attr"], "AXSize");
      EXPECT_EQ(sets[i + 2]["value"], sets[i]["value"]) << "the position is set again after the size";
      auto p = sets[i]["value"]["point"], s = sets[i + 1]["value"]["size"];
      out.push_back({p[0].get<double>(), p[1].get<double>(), s[0].get<double>(), s[1].get<double>()});
    }
    return out;
  }
  // The times (virtual ms) at which placements began.
  std::vector<int64_t> placementTimes() const {
    std::vector<int64_t> out;
    auto entries = sim.logged(path == Path::WindowServer ? "setWindowFrame" : "axSet");
    for (size_t i = 0; i < entries.size(); i += path == Path::WindowServer ? 1 : 3)
      out.push_back(entries[i]["t"].get<int64_t>());
    return out;
  }
  // The window's frame as the window server lists it.
  Rect listed() {
    target->refresh();
    return target->frame();
  }
  // Sets the window's frame in the world behind the helper's back (the
  // application resizing itself), in the list and in its element.
  void change(Rect r) {
    std::lock_guard lock(sim.world.mu);
    sim.world.windows[0].entry["bounds"] = bounds(r);
    auto& attrs = sim.world.axTrees["501"]["attrs"]["AXWindows"][0]["attrs"];
    attrs["AXPosition"] = {{"point", {r.x, r.y}}};
    attrs["AXSize"] = {{"size", {r.width, r.height}}};
  }
  Path path;
  simtest::SimHelper sim;
  std::unique_ptr<WindowTarget> target;
  std::unique_ptr<PhoneFit> fit;
};

TEST(PhoneFit, FirstPlacementStaysOnTheWindowsDisplayBelowTheTopMargin) {
  struct Case {
    const char* label;
    Rect frame;
    double w, h;
    std::vector<Rect> displays;
    Rect placed;
  };
  const std::vector<Rect> one{{0, 0, 1440, 900}};
  const std::vector<Rect> two{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const Case cases[] = {
      {"fits where it is", {100, 50, 1200, 800}, 440, 800, one, {100, 50, 440, 800}},
      {"near the right edge and the top", {1300, 0, 1200, 800}, 440, 800, one, {1000, 38, 440, 800}},
      {"taller than the display", {100, 50, 1200, 800}, 440, 2000, one, {100, 38, 440, 862}},
      {"wider than the display", {100, 50, 1200, 800}, 5000, 400, one, {0, 50, 1440, 400}},
      {"left of the display", {-300, 300, 1000, 500}, 440, 400, one, {0, 300, 440, 400}},
      {"low on the display", {100, 700, 600, 150}, 440, 800, one, {100, 100, 440, 800}},
      {"on the second display", {2000, 500, 800, 600}, 440, 800, two, {2000, 280, 440, 800}},
      {"centre off every display: the main one", {-3000, -3000, 400, 300}, 440, 800, two, {0, 38, 440, 800}},
      {"a size below one point asks one point", {100, 50, 1200, 800}, 0, -5, one, {100, 50, 1, 1}},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      WorldSetup setup{path, c.frame, c.displays};
      Fit f(setup, home);
      ASSERT_TRUE(f.target);
      FitResult r = f.fit->fit(*f.target, c.w, c.h);
      ASSERT_TRUE(r.ok()) << *r.error;
      EXPECT_EQ(f.placements(), std::vector<Rect>{c.placed});
      EXPECT_EQ(f.listed(), c.placed);
      EXPECT_EQ(r.w, int64_t(c.placed.width));
      EXPECT_EQ(r.h, int64_t(c.placed.height));
      EXPECT_EQ(f.target->frame(), c.placed) << "the target is refreshed";
    }
  }
}

TEST(PhoneFit, AWindowKeptWiderIsMadeTallerUnlessTheSizeIsExact) {
  struct Case {
    const char* label;
    bool exact;
    std::optional<Size> minSize, maxSize;
    std::vector<Rect> placed;
    std::string result;
    int64_t secondAt;  // virtual ms of the second placement (0: none)
  };
  const Case cases[] = {
      // First settle: 600x800 at the first poll, then still; accepted after
      // 5 still polls and more than 0.6 s (11 polls, 660 ms).
      {"at least 600 wide",
       false,
       Size{600, 0},
       {},
       {{100, 50, 440, 800}, {100, 38, 600, 862}},
       R"({"ok":true,"w":600,"h":862})",
       660},
      {"at least 600 wide, exact", true, Size{600, 0}, {}, {{100, 50, 440, 800}}, R"({"ok":true,"w":600,"h":800})", 0},
      {"at most 862 high after widening: the height reached",
       false,
       Size{600, 0},
       Size{5000, 850},
       {{100, 50, 440, 800}, {100, 38, 600, 862}},
       R"({"ok":true,"w":600,"h":850})",
       660},
      {"a little wider is within the tolerance",
       false,
       Size{444, 0},
       {},
       {{100, 50, 440, 800}},
       R"({"ok":true,"w":444,"h":800})",
       0},
      {"fixed size: both placements refused",
       false,
       Size{1200, 800},
       Size{1200, 800},
       {{100, 50, 440, 800}, {100, 38, 1200, 862}},
       R"({"ok":true,"w":1200,"h":800})",
       660},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      WorldSetup setup{path};
      setup.minSize = c.minSize;
      setup.maxSize = c.maxSize;
      Fit f(setup, home);
      int64_t t0 = f.sim.world.nowMs();
      FitResult r = f.fit->fit(*f.target, 440, 800, c.exact);
      EXPECT_EQ(r.json(), c.result);
      EXPECT_EQ(f.placements(), c.placed);
      auto times = f.placementTimes();
      ASSERT_EQ(times.size(), c.placed.size());
      if (c.secondAt) {
        EXPECT_EQ(times[1] - t0, c.secondAt);
      }
    }
  }
}

TEST(PhoneFit, SettleAcceptsTheWantedSizeAtOnceAStillOneLateAndGivesUpAfterThirtyPolls) {
  struct Case {
    const char* label;
    // Called before each sleep returns, with the poll's time since the fit began.
    std::function<void(Fit&, int64_t)> app;
    int64_t tookMs;
    Size reached;
  };
  const Case cases[] = {
      {"applied at once", nullptr, 60, {440, 800}},
      {"applied after 300 ms",
       [](Fit& f, int64_t t) {
         f.change(t >= 300 ? Rect{100, 50, 440, 800} : Rect{100, 50, 1200, 800});
       },
       300,
       {440, 800}},
      {"within 2 points is a match",
       [](Fit& f, int64_t) {
         f.change({100, 50, 441.5, 798.5});
       },
       60,
       {441.5, 798.5}},
      {"still only after 600 ms: five still polls more",
       [](Fit& f, int64_t t) {
         f.change({100, 50, 500 + double(std::min<int64_t>(t, 600)), 800});
       },
       900,
       {1100, 800}},
      {"still growing after 30 polls",
       [](Fit& f, int64_t t) {
         f.change({100, 50, 500 + double(t), 800});
       },
       1800,
       {2300, 800}},
      {"moving by less than a point counts as still",
       [](Fit& f, int64_t t) {
         f.change({100, 50, 700 + double(t % 120) / 200, 800});
       },
       660,
       {700, 800}},
      {"unreadable once resized: the last size read stays",
       [](Fit& f, int64_t t) {
         std::lock_guard lock(f.sim.world.mu);
         f.sim.world.windows[0].entry.erase("bounds");
         f.sim.world.axTrees["501"]["attrs"]["AXWindows"][0]["attrs"]["AXSize"] = {{"error", -25204}};
         (void)t;
       },
       660,
       {1200, 800}},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      Fit f(WorldSetup{path}, home);
      int64_t t0 = f.sim.world.nowMs();
      if (c.app) f.sim.world.onSleep = [&f, &c, t0](sim::SimWorld& w) { c.app(f, w.nowMs() - t0); };
      FitResult r = f.fit->fit(*f.target, 440, 800, true);
      f.sim.world.onSleep = nullptr;
      EXPECT_EQ(f.sim.world.nowMs() - t0, c.tookMs);
      EXPECT_EQ(r.w, int64_t(c.reached.width));
      EXPECT_EQ(r.h, int64_t(c.reached.height));
    }
  }
}

TEST(PhoneFit, AWindowWithoutATreeIsMovedByTheWindowServer) {
  Home home;
  Fit f(WorldSetup{Path::Ax}, home);
  {
    std::lock_guard lock(f.sim.world.mu);
    f.sim.world.axTrees = json::object();  // the application shows no tree
  }
  EXPECT_EQ(f.fit->fit(*f.target, 440, 800, true).json(), R"({"ok":true,"w":440,"h":800})");
  EXPECT_TRUE(f.sim.logged("axSet").empty());
  EXPECT_EQ(f.sim.logged("setWindowFrame").size(), 1u);
  EXPECT_EQ(f.listed().size(), (Size{440, 800}));
}

TEST(PhoneFit, RefusesWithoutPermissionOrAWindowAndChangesNothing) {
  struct Case {
    const char* label;
    bool trusted;
    std::function<void(Fit&)> breakIt;
    std::string result;
  };
  const Case cases[] = {
      {"not trusted", false, nullptr, R"({"error":"Mac 还没授予「辅助功能」权限"})"},
      {"no element for the window", true,
       [](Fit& f) {
         std::lock_guard lock(f.sim.world.mu);
         f.sim.world.axTrees["501"]["attrs"]["AXWindows"] = json::array();
         f.sim.world.windows.clear();
       },
       R"({"error":"这个窗口不能调整大小"})"},
      {"frame unreadable", true,
       [](Fit& f) {
         std::lock_guard lock(f.sim.world.mu);
         f.sim.world.axTrees["501"]["attrs"]["AXWindows"][0]["attrs"]["AXPosition"] = nullptr;
         f.sim.world.windows[0].entry.erase("bounds");
       },
       R"({"error":"这个窗口不能调整大小"})"},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      WorldSetup setup{path};
      setup.trusted = c.trusted;
      Fit f(setup, home);
      if (c.breakIt) c.breakIt(f);
      EXPECT_EQ(f.fit->fit(*f.target, 440, 800).json(), c.result);
      EXPECT_TRUE(f.placements().empty());
      EXPECT_FALSE(home.exists()) << "no saved file";
      EXPECT_FALSE(f.fit->remembered());
    }
  }
}

TEST(PhoneFit, RepeatedFitsKeepTheFirstFrameAndRestoreDeletesTheFile) {
  for (Path path : kPaths) {
    SCOPED_TRACE(name(path));
    Home home;
    Fit f(WorldSetup{path}, home);
    ASSERT_TRUE(f.fit->fit(*f.target, 440, 800).ok());
    EXPECT_EQ(home.read(), owned(R"({"x":100,"y":50,"w":1200,"h":800})"));
    ASSERT_TRUE(f.fit->fit(*f.target, 500, 700).ok());
    EXPECT_EQ(f.listed(), (Rect{100, 50, 500, 700}));
    EXPECT_EQ(f.fit->remembered(), (Rect{100, 50, 1200, 800}));
    EXPECT_EQ(home.read(), owned(R"({"x":100,"y":50,"w":1200,"h":800})")) << "written once, before the first fit";
    EXPECT_EQ(f.fit->rememberedId(), kWindow);
    f.fit->restore();
    EXPECT_EQ(f.listed(), (Rect{100, 50, 1200, 800}));
    EXPECT_FALSE(home.exists());
    EXPECT_FALSE(f.fit->remembered());
    EXPECT_EQ(f.fit->rememberedId(), kWindow);
    // Nothing remembered now: a second restore sets nothing.
    size_t placed = f.placements().size();
    f.fit->restore();
    EXPECT_EQ(f.placements().size(), placed);
    for (const auto& entry : fs::directory_iterator(home.fitDir()))
      ADD_FAILURE() << "left in the directory: " << entry.path();
  }
}

TEST(PhoneFit, AFrameSavedByAnEarlierProcessIsTheOneToRestore) {
  // Written by hand, spaced: a rewrite would show.
  const std::string earlier = R"({ "x": 10, "y": 20, "w": 800, "h": 600, "pid": 501, "start": 7 })";
  for (Path path : kPaths) {
    SCOPED_TRACE(name(path));
    {
      Home home;
      home.write("42.json", earlier);
      Fit f(WorldSetup{path}, home);
      EXPECT_EQ(f.fit->saved(*f.target), (Rect{10, 20, 800, 600}));
      ASSERT_TRUE(f.fit->fit(*f.target, 440, 800).ok());
      EXPECT_EQ(f.fit->remembered(), (Rect{10, 20, 800, 600})) << "the saved frame, not the live one";
      EXPECT_EQ(home.read(), earlier) << "not rewritten";
      f.fit->restore();
      EXPECT_EQ(f.listed(), (Rect{10, 20, 800, 600}));
      EXPECT_FALSE(home.exists());
    }
    {
      // "unfit" in a new process: the saved frame is adopted, then restored.
      Home home;
      home.write("42.json", earlier);
      Fit f(WorldSetup{path}, home);
      EXPECT_TRUE(f.fit->adoptSaved(*f.target));
      EXPECT_EQ(f.fit->rememberedId(), kWindow);
      f.fit->restore();
      EXPECT_EQ(f.placements(), std::vector<Rect>{(Rect{10, 20, 800, 600})});
      EXPECT_EQ(f.listed(), (Rect{10, 20, 800, 600}));
      EXPECT_FALSE(home.exists());
    }
    {
      // Another window's file is not this window's.
      Home home;
      home.write("43.json", earlier);
      Fit f(WorldSetup{path}, home);
      EXPECT_FALSE(f.fit->adoptSaved(*f.target));
      f.fit->restore();
      EXPECT_TRUE(f.placements().empty());
      EXPECT_TRUE(home.exists(43)) << "restore with nothing remembered deletes no file";
    }
  }
}

TEST(PhoneFit, AFrameSavedForAnotherOwnerOfTheNumberIsNotThisWindows) {
  // Window numbers are handed out again: a file that names another owner
  // (or none, the older form) was another window's. It is never put back,
  // and the first fit replaces it with this window's own frame.
  const char* const files[] = {
      R"({"x":10,"y":20,"w":800,"h":600})",                      // the older form, no owner
      R"({"x":10,"y":20,"w":800,"h":600,"pid":502,"start":7})",  // another process
      R"({"x":10,"y":20,"w":800,"h":600,"pid":501,"start":3})",  // an earlier process with the same id
      R"({"x":10,"y":20,"w":800,"h":600,"pid":501})",            // an owner whose start was not known
  };
  for (Path path : kPaths) {
    for (const char* file : files) {
      SCOPED_TRACE(std::string(name(path)) + ": " + file);
      Home home;
      home.write("42.json", file);
      {
        Fit f(WorldSetup{path}, home);
        EXPECT_FALSE(f.fit->saved(*f.target));
        EXPECT_FALSE(f.fit->adoptSaved(*f.target)) << "\"unfit\" finds nothing to put back";
        f.fit->restore();
        EXPECT_TRUE(f.placements().empty());
      }
      Fit f(WorldSetup{path}, home);
      ASSERT_TRUE(f.fit->fit(*f.target, 440, 800).ok());
      EXPECT_EQ(f.fit->remembered(), (Rect{100, 50, 1200, 800})) << "the live frame";
      EXPECT_EQ(home.read(), owned(R"({"x":100,"y":50,"w":1200,"h":800})"));
      f.fit->restore();
      EXPECT_EQ(f.listed(), (Rect{100, 50, 1200, 800}));
      EXPECT_FALSE(home.exists());
    }
  }
}

TEST(PhoneFit, FilesThatHoldNoFrameCountAsAbsentAndTheNextFitOverwritesThem) {
  struct Case {
    const char* label;
    std::function<void(const Home&)> make;
  };
  auto text = [](std::string t) { return [t](const Home& h) { h.write("42.json", t); }; };
  std::string big(8000, ' ');
  big += R"({"x":10,"y":20,"w":800,"h":600})";
  const Case cases[] = {
      {"no h", text(R"({"x":1,"y":2,"w":3})")},
      {"a string among the numbers", text(R"({"x":"10","y":20,"w":800,"h":600})")},
      {"another member that is not a number", text(R"({"x":10,"y":20,"w":800,"h":600,"screen":"DP-1"})")},
      {"truncated mid-write", text(R"({"x":10,"y":20,"w":80)")},
      {"empty", text("")},
      {"not JSON", text("x=10 y=20")},
      {"an array", text("[10,20,800,600]")},
      {"zero width", text(R"({"x":10,"y":20,"w":0,"h":600})")},
      {"negative height", text(R"({"x":10,"y":20,"w":800,"h":-600})")},
      {"beyond a real", text(R"({"x":1e999,"y":20,"w":800,"h":600})")},
      {"a process id that is not an integer", text(R"({"x":10,"y":20,"w":800,"h":600,"pid":501.5,"start":7})")},
      {"a start time that is not an integer", text(R"({"x":10,"y":20,"w":800,"h":600,"pid":501,"start":7.5})")},
      {"a start time without a process", text(R"({"x":10,"y":20,"w":800,"h":600,"start":7})")},
      {"larger than any frame file", text(big)},
      {"a directory", [](const Home& h) { fs::create_directories(h.file()); }},
      {"only a temporary file left by an interrupted write",
       [](const Home& h) { h.write(".42.json.tmp-Ab12Cd", R"({"x":10,"y":20,"w":800,"h":600})"); }},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      c.make(home);
      Fit f(WorldSetup{path}, home);
      EXPECT_FALSE(f.fit->saved(*f.target));
      EXPECT_FALSE(f.fit->adoptSaved(*f.target));
      FitResult r = f.fit->fit(*f.target, 440, 800);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(f.fit->remembered(), (Rect{100, 50, 1200, 800})) << "the live frame";
      if (fs::is_regular_file(home.file())) {
        EXPECT_EQ(home.read(), owned(R"({"x":100,"y":50,"w":1200,"h":800})"));
      }
      f.fit->restore();
      EXPECT_EQ(f.listed(), (Rect{100, 50, 1200, 800}));
    }
  }
}

TEST(PhoneFit, ASavedFrameOffEveryDisplayComesBackOnTheNearestOne) {
  struct Case {
    const char* label;
    std::string file;
    std::vector<Rect> displays;
    Rect restored;
  };
  const std::vector<Rect> one{{0, 0, 1440, 900}};
  const std::vector<Rect> two{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const Case cases[] = {
      {"partly on the display: as it was", R"({"x":-100,"y":-10,"w":800,"h":600})", one, {-100, -10, 800, 600}},
      {"far below and right", R"({"x":5000,"y":5000,"w":800,"h":600})", one, {640, 300, 800, 600}},
      {"a display gone: onto the nearer one", R"({"x":3600,"y":100,"w":800,"h":600})", two, {2560, 100, 800, 600}},
      {"left of everything, larger than the display",
       R"({"x":-9000,"y":100,"w":3000,"h":2000})",
       two,
       {0, 0, 1440, 900}},
  };
  for (Path path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name(path)) + ": " + c.label);
      Home home;
      home.write("42.json", owned(c.file));
      WorldSetup setup{path};
      setup.displays = c.displays;
      Fit f(setup, home);
      ASSERT_TRUE(f.fit->adoptSaved(*f.target));
      f.fit->restore();
      EXPECT_EQ(f.placements(), std::vector<Rect>{c.restored});
      EXPECT_EQ(f.listed(), c.restored);
    }
  }
}

TEST(SavedFrame, AtomicWriteLeavesTheWholeFileAndNoTemporaryOne) {
  Home home;
  std::string path = savedFramePath(home.dir, 7);
  EXPECT_TRUE(fs::is_directory(home.fitDir())) << "the directory is made with the location";
  EXPECT_EQ(path, home.file(7));
  home.write(".7.json.tmp-Zz9999", R"({"x":1)");  // a crashed earlier write
  const WindowOwner owner{501, 7}, unknownStart{502, std::nullopt};
  ASSERT_TRUE(writeFileAtomically(path, savedFrameText({1.5, -20, 800, 600}, owner)));
  EXPECT_EQ(home.read(7), R"({"x":1.5,"y":-20,"w":800,"h":600,"pid":501,"start":7})");
  EXPECT_EQ(readSavedFrame(path), (SavedFrame{{1.5, -20, 800, 600}, owner}));
  ASSERT_TRUE(writeFileAtomically(path, savedFrameText({3, 4, 5, 6}, unknownStart)));
  EXPECT_EQ(home.read(7), R"({"x":3,"y":4,"w":5,"h":6,"pid":502})") << "no start time when none is known";
  EXPECT_EQ(readSavedFrame(path), (SavedFrame{{3, 4, 5, 6}, unknownStart})) << "replaced whole";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.fitDir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".7.json.tmp-Zz9999", "7.json"})) << "only the earlier leftover";
  // A directory that cannot take the file: nothing is written, and nothing left.
  EXPECT_FALSE(writeFileAtomically(home.dir + "/missing/7.json", "{}"));
  EXPECT_FALSE(fs::exists(home.dir + "/missing"));
}

TEST(SavedFrame, KeepOnDisplays) {
  struct Case {
    const char* label;
    Rect frame;
    std::vector<Rect> displays;
    Rect kept;
  };
  const std::vector<Rect> two{{0, 0, 1440, 900}, {1440, -200, 1920, 1080}};
  const Case cases[] = {
      {"inside", {10, 20, 800, 600}, two, {10, 20, 800, 600}},
      {"overlapping the second", {3000, 700, 800, 600}, two, {3000, 700, 800, 600}},
      {"above the second", {2000, -2000, 800, 600}, two, {2000, -200, 800, 600}},
      {"below the first", {100, 2000, 800, 600}, two, {100, 300, 800, 600}},
      {"touching an edge only", {1440, 900, 100, 100}, {{0, 0, 1440, 900}}, {1340, 800, 100, 100}},
      {"no displays: as it is", {5000, 5000, 10, 10}, {}, {5000, 5000, 10, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(keepOnDisplays(c.frame, c.displays), c.kept) << c.label;
}

}  // namespace
}  // namespace lumaric
