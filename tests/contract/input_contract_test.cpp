// Input (platform/input.h): the pointer location, and posted events where the
// backend claims it can post them.
#include <atomic>

#include "contract_test.h"

namespace lumaric::contract {
namespace {

class InputContract : public ContractTest {
 protected:
  bool pointerAt(Point p) {
    auto at = os().input.mouseLocation();
    return at && *at == p;
  }
};

TEST_P(InputContract, PointerLocationFollowsAWarp) {
  if (!caps().pointerLocation) GTEST_SKIP() << "the backend does not claim pointerLocation";
  ASSERT_TRUE(os().input.mouseLocation().has_value());
  Rect main = os().displays.bounds(os().displays.mainDisplay());
  for (Point p : {Point{200, 150}, Point{640, 400}, Point{0, 0}, Point{main.maxX() - 1, main.maxY() - 1}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    backend->warpPointer(p);
    EXPECT_TRUE(eventually([&] { return pointerAt(p); }, 2s))
        << "still at " << os().input.mouseLocation()->x << "," << os().input.mouseLocation()->y;
  }
}

TEST_P(InputContract, PostedMouseMoveMovesThePointer) {
  if (!caps().inputInjection) GTEST_SKIP() << "the backend does not claim inputInjection (no event posting yet)";
  auto src = os().input.createEventSource();
  ASSERT_NE(src, nullptr);
  // Without a readable pointer, a window under the points tells where it went.
  std::optional<uint32_t> seer;
  if (!caps().pointerLocation) seer = backend->openWindow({"pointer", {20, 100, 640, 560}, 0x446688});
  for (Point p : {Point{321, 234}, Point{50, 600}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_TRUE(os().input.post(src.get(), PointerEvent{.location = p}));
    EXPECT_TRUE(eventually([&] { return seer ? backend->pointerSeenBy(*seer) == p : pointerAt(p); }, 2s));
  }
}

TEST_P(InputContract, PointerWatchIsToldOfPostedMovesUntilReleased) {
  if (!caps().inputInjection) GTEST_SKIP() << "the backend does not claim inputInjection (no event posting yet)";
  auto src = os().input.createEventSource();
  ASSERT_NE(src, nullptr);
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto handle = os().input.watchPointer([calls] { ++*calls; });
  if (!handle) GTEST_SKIP() << "the backend cannot tell of pointer motion";
  auto move = [&](Point p) {
    ASSERT_TRUE(os().input.post(src.get(), PointerEvent{.location = p}));
    ASSERT_TRUE(eventually([&] { return pointerAt(p); }, 2s));
  };
  move({100, 100});
  EXPECT_TRUE(eventually([&] { return *calls > 0; }, 2s)) << "no call for a posted move";
  handle.reset();
  int after = *calls;
  move({400, 300});
  move({401, 300});
  // The location has been read back, so the moves reached the server and its watchers.
  EXPECT_EQ(*calls, after) << "called after the handle was released";
}

TEST_P(InputContract, PostedKeysReachTheFocusedWindow) {
  if (!caps().inputInjection) GTEST_SKIP() << "the backend does not claim inputInjection (no event posting yet)";
  auto src = os().input.createEventSource();
  ASSERT_NE(src, nullptr);
  uint32_t id = backend->openWindow({"keys", {100, 100, 300, 200}, 0x336699});
  backend->focusWindow(id);
  for (const char* key : {"KeyQ", "Digit7", "KeyZ"}) {
    for (KeyPhase phase : {KeyPhase::Press, KeyPhase::Release})
      EXPECT_TRUE(os().input.post(src.get(), KeyEvent{.key = key, .phase = phase})) << key;
  }
  EXPECT_TRUE(eventually([&] { return backend->typedInto(id) == "q7z"; }, 3s))
      << "typed: " << backend->typedInto(id).value_or("(cannot tell)");
}

INSTANTIATE_CONTRACT(InputContract);

}  // namespace
}  // namespace lumaric::contract
