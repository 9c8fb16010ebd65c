// The window list (platform/window_server.h): typed records front to back,
// one window on request, off-screen windows left out on request.
#include "contract_test.h"

namespace lumaric::contract {
namespace {

using namespace windowlist;

class WindowListContract : public ContractTest {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    if (!caps().globalWindowList) GTEST_SKIP() << "the backend does not claim globalWindowList";
  }
  std::vector<WindowInfo> list(uint32_t options, uint32_t relativeTo = 0) {
    auto l = os().windows.windowList(options, relativeTo);
    EXPECT_TRUE(l.has_value()) << "the window server could not be asked";
    return l.value_or(std::vector<WindowInfo>{});
  }
};

TEST_P(WindowListContract, KnownWindowHasItsRecord) {
  uint32_t id = backend->openWindow({"Contract wïndow", {100, 120, 320, 200}, 0x3366cc});
  auto all = list(kAll);
  const WindowInfo* w = findWindow(all, id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->number, int64_t(id));
  EXPECT_EQ(w->name, "Contract wïndow");
  EXPECT_EQ(w->ownerPid, backend->ownerPid(id));
  EXPECT_EQ(w->layer, 0);
  EXPECT_EQ(w->onScreen, true);
  ASSERT_TRUE(w->bounds.has_value());
  EXPECT_EQ(*w->bounds, backend->frameOf(id));
  // The frame holds the client area.
  EXPECT_GE(w->bounds->width, 320);
  EXPECT_GE(w->bounds->height, 200);
  EXPECT_TRUE(w->ownerName.has_value() && !w->ownerName->empty());
}

TEST_P(WindowListContract, FrontToBack) {
  uint32_t back = backend->openWindow({"back", {60, 60, 300, 200}, 0x224466});
  uint32_t front = backend->openWindow({"front", {200, 150, 300, 200}, 0x664422});
  for (uint32_t options : {kAll, kOnScreenOnly, kOnScreenOnly | kExcludeDesktopElements}) {
    SCOPED_TRACE(options);
    auto l = list(options);
    ASSERT_GE(indexOf(l, back), 0);
    ASSERT_GE(indexOf(l, front), 0);
    EXPECT_LT(indexOf(l, front), indexOf(l, back)) << "the window opened last is in front";
  }
  // Raising the back window puts it in front.
  backend->focusWindow(back);
  EXPECT_TRUE(eventually([&] {
    auto l = list(kAll);
    return indexOf(l, back) >= 0 && indexOf(l, back) < indexOf(l, front);
  }));
}

TEST_P(WindowListContract, IncludingWindowGivesJustThatWindow) {
  uint32_t a = backend->openWindow({"first", {60, 60, 300, 200}, 0x224466});
  uint32_t b = backend->openWindow({"second", {200, 150, 300, 200}, 0x664422});
  for (uint32_t id : {a, b}) {
    SCOPED_TRACE(id);
    auto one = list(kIncludingWindow, id);
    ASSERT_EQ(one.size(), 1u);
    auto all = list(kAll);
    const WindowInfo* same = findWindow(all, id);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(one[0], *same);
  }
  EXPECT_TRUE(list(kIncludingWindow, 0x7ffffff0).empty()) << "an unknown window gives an empty list";
}

TEST_P(WindowListContract, SetWindowFrameMovesAndResizesTheListedFrame) {
  uint32_t id = backend->openWindow({"framed", {60, 70, 300, 200}, 0x224466});
  const Rect asked{150, 120, 420, 260};
  if (!os().windows.setWindowFrame(id, asked.origin(), asked.size()))
    GTEST_SKIP() << "the backend sets no window frames through the window server";
  auto listed = [&] {
    auto one = list(kIncludingWindow, id);
    return one.size() == 1 && one[0].bounds ? *one[0].bounds : Rect{};
  };
  EXPECT_TRUE(eventually([&] { return listed() == asked; }))
      << "listed " << listed().x << "," << listed().y << " " << listed().width << "x" << listed().height;
  EXPECT_EQ(backend->frameOf(id), asked) << "the frame, decorations included, is where it was asked";
  // Only the position, then only the size: the other stays.
  ASSERT_TRUE(os().windows.setWindowFrame(id, Point{40, 50}, std::nullopt));
  EXPECT_TRUE(eventually([&] { return listed() == Rect{40, 50, 420, 260}; }));
  ASSERT_TRUE(os().windows.setWindowFrame(id, std::nullopt, Size{330, 210}));
  EXPECT_TRUE(eventually([&] { return listed() == Rect{40, 50, 330, 210}; }));
  EXPECT_FALSE(os().windows.setWindowFrame(0x7ffffff0, Point{0, 0}, Size{100, 100})) << "an unknown window";
}

TEST_P(WindowListContract, OnScreenOnlyLeavesHiddenWindowsOut) {
  uint32_t shown = backend->openWindow({"shown", {60, 60, 300, 200}, 0x224466});
  uint32_t hidden = backend->openWindow({"hidden", {200, 150, 300, 200}, 0x664422});
  backend->hideWindow(hidden);
  // A window manager may finish hiding a moment after it was asked.
  EXPECT_TRUE(eventually([&] { return findWindow(list(kOnScreenOnly), hidden) == nullptr; }));
  auto onScreen = list(kOnScreenOnly);
  EXPECT_NE(findWindow(onScreen, shown), nullptr);
  EXPECT_EQ(findWindow(onScreen, hidden), nullptr);
  for (const auto& w : onScreen) EXPECT_NE(w.onScreen, false) << "window " << w.number.value_or(-1);
  // Without the option it is still listed, as off screen.
  auto all = list(kAll);
  const WindowInfo* h = findWindow(all, hidden);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->onScreen, false);
  // Closed windows leave every list.
  backend->destroyWindow(shown);
  EXPECT_TRUE(eventually([&] { return findWindow(list(kAll), shown) == nullptr; }));
}

TEST_P(WindowListContract, DesktopElementsLeftOutOnRequest) {
  if (!backend->opensDesktopElements()) GTEST_SKIP() << "this desktop lists no desktop elements";
  uint32_t app = backend->openWindow({"application", {60, 60, 300, 200}, 0x224466});
  WindowSpec background{"background", {0, 0, 1280, 720}, 0x102030};
  background.desktopElement = true;
  uint32_t desktop = backend->openWindow(background);
  struct Case {
    uint32_t options;
    bool listed;
  } cases[] = {{kAll, true},
               {kOnScreenOnly, true},
               {kExcludeDesktopElements, false},
               {kOnScreenOnly | kExcludeDesktopElements, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto l = list(c.options);
    EXPECT_NE(findWindow(l, app), nullptr);
    EXPECT_EQ(findWindow(l, desktop) != nullptr, c.listed);
  }
  // Behind every application window.
  auto l = list(kAll);
  EXPECT_LT(indexOf(l, app), indexOf(l, desktop));
}

INSTANTIATE_CONTRACT(WindowListContract);

}  // namespace
}  // namespace lumaric::contract
