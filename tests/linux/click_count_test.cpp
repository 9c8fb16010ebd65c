// Click counts turned into extra press and release pairs, on a clock the
// test moves.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/click_count.h"

using namespace lumaric;

namespace {

struct Step {
  bool press;
  MouseButton button;
  int32_t x, y;
  int64_t count;  // presses only
  int ms;         // since the start
};

Step press(int ms, int64_t count, int32_t x = 100, int32_t y = 100, MouseButton b = MouseButton::Left) {
  return {true, b, x, y, count, ms};
}
Step release(int ms, MouseButton b = MouseButton::Left) { return {false, b, 0, 0, 0, ms}; }

TEST(ClickCounter, PairsBeforeEachPress) {
  using B = MouseButton;
  const int late = int(ClickCounter::kDoubleClickTime.count());
  const int near = ClickCounter::kDoubleClickDistance;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int64_t> pairs;  // for each press
  };
  const Case cases[] = {
      {"a single click", {press(0, 1), release(20)}, {0}},
      {"a double click on its own", {press(0, 2), release(20)}, {1}},
      {"a triple click on its own", {press(0, 3)}, {2}},
      {"counts below 1 are one click", {press(0, 0), press(500, -5)}, {0, 0}},
      {"at most 16 clicks", {press(0, 1000)}, {15}},
      {"each click posted with its count",
       {press(0, 1), release(20), press(40, 2), release(60), press(80, 3)},
       {0, 0, 0}},
      {"a count that skips one", {press(0, 1), release(20), press(40, 3)}, {0, 2}},
      {"a count that does not follow", {press(0, 2), release(20), press(40, 2)}, {1, 1}},
      {"just within the time of the release", {press(0, 1), release(1000), press(1000 + late - 1, 2)}, {0, 0}},
      {"late", {press(0, 1), release(20), press(20 + late, 2)}, {0, 1}},
      {"just near enough", {press(0, 1), release(20), press(40, 2, 100 + near, 100 - near)}, {0, 0}},
      {"too far on x", {press(0, 1), release(20), press(40, 2, 100 + near + 1, 100)}, {0, 1}},
      {"too far on y", {press(0, 1), release(20), press(40, 2, 100, 100 - near - 1)}, {0, 1}},
      {"another button", {press(0, 1, 100, 100, B::Right), release(20, B::Right), press(40, 2)}, {0, 1}},
      {"another button's release keeps the time of the press",
       {press(0, 1), release(late - 50, B::Right), press(late + 10, 2)},
       {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClickCounter counter;
    const auto start = ClickCounter::Clock::time_point{} + std::chrono::hours(1);
    std::vector<int64_t> pairs;
    for (const auto& s : c.steps) {
      auto at = start + std::chrono::milliseconds(s.ms);
      if (s.press)
        pairs.push_back(counter.press(s.button, s.x, s.y, s.count, at));
      else
        counter.release(s.button, at);
    }
    EXPECT_EQ(pairs, c.pairs);
  }
}

}  // namespace
