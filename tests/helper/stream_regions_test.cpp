// Regions during a stream: normalised rectangles, the visual columns of the
// last frame, the fallbacks, and fitting a pane to a shape.
#include <gtest/gtest.h>

#include <cmath>

#include "../stream/fakes.h"
#include "inspect/regions.h"
#include "stream/stream_regions.h"
#include "output.h"
#include "regions_world.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using simtest::el;
using simtest::kWin;
using simtest::windowWith;
using simtest::worldOf;

// A session on the simulated desktop: the target is window 42 unless
// `bounds` is given (a display session with those bounds).
struct Session {
  explicit Session(json world, std::optional<Rect> bounds = std::nullopt)
      : sim(std::make_unique<simtest::SimHelper>(world)), os(sim->h.os) {
    PointerEnv env{os, nullptr, nullptr, {}};
    if (bounds) {
      pointer = std::make_shared<Pointer>(env, std::function<Rect()>([b = *bounds] { return b; }));
    } else {
      target = WindowTarget::create(os, 42);
      pointer = std::make_shared<Pointer>(env, target);
    }
  }
  ojson report() { return regionsReport(sim->h, *pointer, *bench.s); }
  // A frame of the window's size, level 200, with dark columns at these pixels.
  void frameWithLines(std::vector<int> xs, int w = 1000, int h = 800) {
    auto pb = PixelBuffer::makeI420(w, h);
    std::fill(pb->storage.begin(), pb->storage.end(), 128);
    std::fill(pb->plane[0], pb->plane[0] + size_t(w) * h, 200);
    for (int x : xs)
      for (int y = 0; y < h; ++y)
        for (int dx = 0; dx < 3; ++dx) pb->plane[0][size_t(y) * w + x + dx] = 20;
    bench.s->feed(pb);
    bench.drainFrames();
  }

  test::Bench bench;
  std::unique_ptr<simtest::SimHelper> sim;
  Platform& os;
  std::shared_ptr<WindowTarget> target;
  std::shared_ptr<Pointer> pointer;
};

json twoColumns() {
  return windowWith(json::array({el("AXList", Rect{0, 0, 300, 800}), el("AXGroup", Rect{300, 0, 700, 800})}));
}

// One chat region: a text area whose left edge is at 68 % of the window.
json oneChat() { return windowWith(json::array({el("AXTextArea", Rect{680, 700, 310, 60})})); }

std::vector<std::string> keysOf(const ojson& o) {
  std::vector<std::string> k;
  for (auto& [key, v] : o.items()) k.push_back(key);
  return k;
}

TEST(StreamRegions, RectanglesAreFractionsOfTheStreamedWindow) {
  Session s(worldOf(twoColumns()));
  s.frameWithLines({500});  // not looked at: the tree shows two regions
  ojson r = s.report();
  EXPECT_EQ(keysOf(r), (std::vector<std::string>{"app", "bundle", "window", "regions"}));
  EXPECT_EQ(r["app"], "Chat");
  EXPECT_EQ(r["bundle"], "org.example.Chat");
  EXPECT_EQ(r["window"], (ojson{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}));
  ASSERT_EQ(r["regions"].size(), 2u);
  EXPECT_EQ(r["regions"][1],
            (ojson{{"kind", "pane"}, {"rect", {{"x", 0.3}, {"y", 0.0}, {"w", 0.7}, {"h", 1.0}}}, {"title", ""}}));
  // Compact JSON keeps that order, whatever the names hold.
  std::string text;
  ASSERT_TRUE(compactJson(r, text));
  EXPECT_EQ(text.substr(0, 42), R"({"app":"Chat","bundle":"org.example.Chat",)");
}

TEST(StreamRegions, VisualColumnsWhenTheTreeShowsOneRegion) {
  // Dividers at 30 % and 65 % of the width; the one region is a chat.
  Session s(worldOf(oneChat()));
  s.frameWithLines({300, 650});
  ojson r = s.report();
  ASSERT_EQ(r["regions"].size(), 3u) << r.dump();
  std::vector<std::string> kinds;
  for (auto& c : r["regions"]) {
    kinds.push_back(c["kind"]);
    EXPECT_EQ(c["title"], "");
    EXPECT_EQ(c["visual"], true);
    EXPECT_EQ(c["rect"]["y"], 0);
    EXPECT_EQ(c["rect"]["h"], 1);
    EXPECT_EQ(keysOf(c).front(), "kind");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"list", "pane", "chat"}));
  EXPECT_NEAR(r["regions"][1]["rect"]["x"].get<double>(), 0.3, 0.01);
  EXPECT_NEAR(r["regions"][2]["rect"]["x"].get<double>(), 0.65, 0.01);
  // The input (left edge 0.68) lies in the last column only.
  EXPECT_FALSE(r["regions"][1].contains("input")) << r.dump();
  ASSERT_TRUE(r["regions"][2].contains("input"));
  EXPECT_DOUBLE_EQ(r["regions"][2]["input"]["x"].get<double>(), 0.68);

  // Without a chat the last column is a pane.
  Session plain(worldOf(windowWith(json::array())));
  plain.frameWithLines({300, 650});
  ojson plainReport = plain.report();
  std::vector<std::string> plainKinds;
  for (auto& c : plainReport["regions"]) plainKinds.push_back(c["kind"]);
  EXPECT_EQ(plainKinds, (std::vector<std::string>{"list", "pane", "pane"}));
}

TEST(StreamRegions, AnInputOnAColumnBoundaryBelongsToTheRightColumn) {
  Session s(worldOf(oneChat()));
  s.frameWithLines({500});
  ojson r = s.report();
  ASSERT_EQ(r["regions"].size(), 2u);
  const double boundary = r["regions"][1]["rect"]["x"];
  // Put the input's left edge exactly on the boundary the picture shows: a
  // position whose fraction of the window comes out as that very number.
  double left = boundary * 1000;
  auto fraction = [](double x) { return ((kWin.x + x) - kWin.x) / kWin.width; };
  for (int i = 0; i < 64 && fraction(left) != boundary; ++i)
    left = std::nextafter(left, fraction(left) < boundary ? 2000.0 : 0.0);
  ASSERT_EQ(fraction(left), boundary);
  json moved = windowWith(json::array({el("AXTextArea", Rect{left, 700, 340, 60})}));
  Session t(worldOf(moved));
  t.frameWithLines({500});
  ojson r2 = t.report();
  EXPECT_FALSE(r2["regions"][0].contains("input"));
  EXPECT_TRUE(r2["regions"][1].contains("input")) << r2.dump();
}

TEST(StreamRegions, Fallbacks) {
  // No frame yet: the accessibility region stays.
  {
    Session s(worldOf(oneChat()));
    ojson r = s.report();
    ASSERT_EQ(r["regions"].size(), 1u);
    EXPECT_EQ(r["regions"][0]["kind"], "chat");
    EXPECT_FALSE(r["regions"][0].contains("visual"));
  }
  // A display session uses the front window and never the picture.
  {
    Session s(worldOf(oneChat()), Rect{0, 0, 2000, 1600});
    s.frameWithLines({300, 650});
    ojson r = s.report();
    ASSERT_EQ(r["regions"].size(), 1u);
    EXPECT_EQ(r["window"], (ojson{{"x", 0.05}, {"y", 50.0 / 1600}, {"w", 0.5}, {"h", 0.5}}));
  }
  // A streamed area without width: "window" is {} and rectangles are left out.
  {
    Session s(worldOf(oneChat()), Rect{0, 0, 0, 900});
    ojson r = s.report();
    EXPECT_EQ(r["window"], ojson::object());
    EXPECT_EQ(keysOf(r["regions"][0]), (std::vector<std::string>{"kind", "title"}));
  }
  // No accessibility window and no front window: the error, plus the
  // picture's columns for a window target.
  json world = worldOf(oneChat());
  world["ax"] = json::object();
  world["apps"][0]["frontmost"] = false;
  {
    Session s(world);
    EXPECT_EQ(s.report(), (ojson{{"regions", ojson::array()}, {"error", "没找到前台窗口"}}));
    s.frameWithLines({500});
    ojson r = s.report();
    EXPECT_EQ(keysOf(r), (std::vector<std::string>{"regions", "error"}));
    EXPECT_EQ(r["regions"].size(), 2u);
  }
}

// --- fitting a pane ----------------------------------------------------------

struct FitSession : Session {
  using Session::Session;
  ojson fitRegion(double cx, double aspect) {
    PhoneFit fit(os);
    RegionFit rf{sim->h, *target, *bench.s, fit, [](std::function<void()> work) { work(); }, [] {}};
    return regionFit(rf, cx, aspect);
  }
  // The sizes the fit asked for, in order.
  std::vector<std::pair<double, double>> askedSizes() {
    std::vector<std::pair<double, double>> sizes;
    for (auto& e : sim->logged("axSet"))
      if (e["attr"] == "AXSize") sizes.emplace_back(e["value"]["size"][0], e["value"]["size"][1]);
    return sizes;
  }
};

TEST(RegionFit, APaneOfTheWantedShapeChangesNothing) {
  FitSession s(worldOf(twoColumns()));
  // The right pane is 700 x 800: aspect 0.875, within 0.04 of 0.9.
  EXPECT_EQ(s.fitRegion(0.65, 0.9), (ojson{{"ok", true}, {"w", 1000}, {"h", 800}, {"region", true}}));
  EXPECT_TRUE(s.askedSizes().empty());
}

TEST(RegionFit, AFixedSidebarGetsItsShapeFromTheHeight) {
  // The tree does not follow the window: the 300-point sidebar stays so.
  FitSession s(worldOf(twoColumns()));
  ojson r = s.fitRegion(0.15, 0.5);
  // First the window is made 100 points wider, which the sidebar ignores;
  // then the height becomes the sidebar's width over the aspect.
  auto sizes = s.askedSizes();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], (std::pair<double, double>{1100, 800}));
  EXPECT_EQ(sizes[1].first, 1100);
  EXPECT_NEAR(sizes[1].second, 600, 1e-9);
  EXPECT_EQ(r["w"], 1100);
  EXPECT_NEAR(r["h"].get<double>(), 600, 1);  // the size reached, truncated
  EXPECT_EQ(r["region"], true);
}

TEST(RegionFit, APaneThatFollowsTheWindowIsWidened) {
  FitSession s(worldOf(twoColumns()));
  // The application lays its right pane out over the rest of the window.
  s.sim->world.onSleep = [](sim::SimWorld& w) {
    std::lock_guard l(w.mu);
    json& win = w.axTrees["501"]["attrs"]["AXFocusedWindow"]["attrs"];
    double x = win["AXPosition"]["point"][0], y = win["AXPosition"]["point"][1];
    double width = win["AXSize"]["size"][0], height = win["AXSize"]["size"][1];
    auto at = [&](double dx, double cw) {
      return json{
          {"attrs",
           {{"AXRole", "AXGroup"}, {"AXPosition", {{"point", {x + dx, y}}}}, {"AXSize", {{"size", {cw, height}}}}}}};
    };
    win["AXChildren"] = json::array({at(0, 300), at(300, width - 300)});
  };
  ojson r = s.fitRegion(0.65, 1.0);
  auto sizes = s.askedSizes();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], (std::pair<double, double>{1100, 800}));
  EXPECT_EQ(r, (ojson{{"ok", true}, {"w", 1100}, {"h", 800}, {"region", true}}));
}

TEST(RegionFit, NeverAsksForLessThan300Points) {
  // One region and no picture: the whole width is the pane.
  FitSession s(worldOf(windowWith(json::array())));
  ojson r = s.fitRegion(0.5, 0.3);
  auto sizes = s.askedSizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes[0].first, 300);
  for (auto [w, h] : sizes) {
    EXPECT_GE(w, 300);
    EXPECT_GE(h, 300);
  }
  EXPECT_EQ(r["region"], true);
  EXPECT_EQ(r["w"], 300);
}

TEST(RegionFit, AFailedFitAnswersTheCurrentSize) {
  json world = worldOf(twoColumns());
  world["ax"]["501"]["attrs"]["AXFocusedWindow"]["settable"] = json::array();  // not resizable
  FitSession s(world);
  EXPECT_EQ(s.fitRegion(0.15, 0.5), (ojson{{"ok", true}, {"w", 1000}, {"h", 800}, {"region", true}}));
}

TEST(RegionFit, AWindowWithoutHeightHasNoShapeToChange) {
  json world = worldOf(twoColumns());
  world["windows"][0]["bounds"]["Height"] = 0;
  FitSession s(world);
  EXPECT_EQ(s.fitRegion(0.15, 0.5), (ojson{{"ok", true}, {"w", 1000}, {"h", 0}, {"region", true}}));
  EXPECT_TRUE(s.askedSizes().empty());
}

TEST(RegionFit, NearestColumn) {
  Columns cols{{0, 0.2}, {0.2, 0.6}, {0.6, 1}};
  EXPECT_EQ(nearestColumn(cols, 0.05), (std::pair<double, double>{0, 0.2}));
  EXPECT_EQ(nearestColumn(cols, 0.9), (std::pair<double, double>{0.6, 1}));
  EXPECT_EQ(nearestColumn({{0, 0.5}, {0.5, 1}}, 0.5), (std::pair<double, double>{0, 0.5}));  // a tie: the earlier
  EXPECT_EQ(nearestColumn({}, 0.7), (std::pair<double, double>{0, 1}));
}

}  // namespace
}  // namespace lumaric
