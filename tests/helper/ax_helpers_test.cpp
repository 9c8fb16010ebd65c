// Accessibility helpers: attribute reads, frames, web accessibility, the front window.
#include <gtest/gtest.h>

#include <thread>

#include "ax/ax_helpers.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

json appWith(json attrs) {
  return {
      {"apps",
       json::array({json{{"pid", 501}, {"name", "Editor"}, {"bundleId", "org.example.Editor"}, {"frontmost", true}}})},
      {"ax", {{"501", {{"id", "app"}, {"attrs", attrs}}}}}};
}

json windowElement(json attrs) { return {{"id", "w"}, {"attrs", attrs}}; }

TEST(AxHelpers, AxAttrGivesNothingOnErrorsAndNoValue) {
  auto s = makeSim(appWith({{"AXTitle", "t"}, {"AXBroken", {{"error", -25204}}}, {"AXEmpty", nullptr}}));
  AxElement app = s->h.os.ax.applicationElement(501);
  ASSERT_TRUE(axAttr(s->h.os.ax, app, "AXTitle"));
  EXPECT_EQ(*axAttr(s->h.os.ax, app, "AXTitle")->get<std::string>(), "t");
  EXPECT_FALSE(axAttr(s->h.os.ax, app, "AXBroken"));
  EXPECT_FALSE(axAttr(s->h.os.ax, app, "AXEmpty"));
  EXPECT_FALSE(axAttr(s->h.os.ax, app, "AXMissing"));
  EXPECT_FALSE(axAttr(s->h.os.ax, s->h.os.ax.applicationElement(777), "AXTitle"));  // no tree
}

TEST(AxHelpers, AxFrameNeedsAPointAndASize) {
  struct Case {
    json attrs;
    std::optional<Rect> want;
  };
  const Case cases[] = {
      {{{"AXPosition", {{"point", {10, 20.5}}}}, {"AXSize", {{"size", {300, 200}}}}}, Rect{10, 20.5, 300, 200}},
      {{{"AXPosition", {{"point", {10, 20}}}}}, std::nullopt},
      {{{"AXSize", {{"size", {300, 200}}}}}, std::nullopt},
      {{{"AXPosition", {{"size", {10, 20}}}}, {"AXSize", {{"size", {300, 200}}}}}, std::nullopt},
      {{{"AXPosition", "10,20"}, {"AXSize", {{"size", {300, 200}}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = makeSim(appWith(c.attrs));
    EXPECT_EQ(axFrame(s->h.os.ax, s->h.os.ax.applicationElement(501)), c.want) << c.attrs.dump();
  }
}

TEST(AxHelpers, EnableWebAXSetsTheFlagOncePerProcessWithOnePause) {
  auto s = makeSim(appWith({{"AXRole", "AXApplication"}}));
  int64_t t0 = s->world.nowMs();
  enableWebAX(s->h, 501);
  EXPECT_EQ(s->world.nowMs() - t0, 350);
  enableWebAX(s->h, 501);
  EXPECT_EQ(s->world.nowMs() - t0, 350);  // the second call returns at once
  auto sets = s->logged("axSet");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["attr"], "AXManualAccessibility");
  EXPECT_EQ(sets[0]["value"], true);
  EXPECT_EQ(s->h.state.webAXOn, std::set<int32_t>{501});
}

TEST(AxHelpers, EnableWebAXFromManyThreadsSetsOnce) {
  auto s = makeSim(appWith({{"AXRole", "AXApplication"}}));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { enableWebAX(s->h, 501); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(s->logged("axSet").size(), 1u);
}

TEST(AxHelpers, FrontWindowPrefersFocusedThenMain) {
  json win = windowElement({{"AXPosition", {{"point", {5, 6}}}}, {"AXSize", {{"size", {70, 80}}}}});
  {
    auto s = makeSim(appWith({{"AXFocusedWindow", win}, {"AXMainWindow", "not an element"}}));
    auto f = frontWindow(s->h);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pid, 501);
    EXPECT_EQ(f->frame, (Rect{5, 6, 70, 80}));
    EXPECT_EQ(f->app, "Editor");
    EXPECT_EQ(f->bundle, "org.example.Editor");
  }
  {
    auto s = makeSim(appWith({{"AXFocusedWindow", nullptr}, {"AXMainWindow", win}}));
    ASSERT_TRUE(frontWindow(s->h));
  }
  {
    auto s = makeSim(appWith({{"AXFocusedWindow", "a string is not an element"}}));
    EXPECT_FALSE(frontWindow(s->h));
  }
  {
    auto s = makeSim(appWith({{"AXFocusedWindow", windowElement({{"AXPosition", {{"point", {5, 6}}}}})}}));
    EXPECT_FALSE(frontWindow(s->h));  // no size: no frame
  }
}

TEST(AxHelpers, NoFrontmostApplicationMeansNoFrontWindow) {
  auto s = makeSim({{"apps", json::array({json{{"pid", 501}}})}});
  EXPECT_FALSE(frontWindow(s->h));
}

}  // namespace
}  // namespace lumaric
