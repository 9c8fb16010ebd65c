// Displays (platform/displays.h): the active displays, main first at the
// origin, and which displays hold a point.
#include "contract_test.h"

namespace lumaric::contract {
namespace {

class DisplaysContract : public ContractTest {};

TEST_P(DisplaysContract, ActiveDisplaysMainFirstAtTheOrigin) {
  Displays& d = os().displays;
  std::vector<uint32_t> active = d.activeDisplays(64);
  ASSERT_FALSE(active.empty());
  EXPECT_EQ(active.front(), d.mainDisplay());
  EXPECT_EQ(d.bounds(active.front()).origin(), (Point{0, 0}));
  for (uint32_t id : active) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(d.bounds(id).isEmpty());
  }
  EXPECT_EQ(d.activeDisplays(1), std::vector<uint32_t>{active.front()}) << "at most `max`, the main one first";
  EXPECT_TRUE(d.activeDisplays(0).empty());
  EXPECT_TRUE(d.bounds(0x7ffffff0).isEmpty()) << "an unknown display has empty bounds";
}

TEST_P(DisplaysContract, DisplaysWithPoint) {
  Displays& d = os().displays;
  std::vector<uint32_t> active = d.activeDisplays(64);
  ASSERT_FALSE(active.empty());
  Rect all = d.bounds(active.front());
  for (uint32_t id : active) {
    SCOPED_TRACE(id);
    Rect b = d.bounds(id);
    all = {std::min(all.x, b.x), std::min(all.y, b.y), std::max(all.maxX(), b.maxX()) - std::min(all.x, b.x),
           std::max(all.maxY(), b.maxY()) - std::min(all.y, b.y)};
    for (Point p : {b.origin(), Point{b.x + b.width / 2, b.y + b.height / 2}, Point{b.maxX() - 1, b.maxY() - 1}}) {
      auto with = d.displaysWithPoint(p);
      EXPECT_NE(std::find(with.begin(), with.end(), id), with.end()) << p.x << "," << p.y;
      for (uint32_t other : with) EXPECT_TRUE(d.bounds(other).contains(p));
    }
  }
  EXPECT_TRUE(d.displaysWithPoint({all.x - 10, all.y - 10}).empty());
  EXPECT_TRUE(d.displaysWithPoint({all.maxX() + 10, all.maxY() + 10}).empty());
}

INSTANTIATE_CONTRACT(DisplaysContract);

}  // namespace
}  // namespace lumaric::contract
