// Columns found in pictures: the gray copy of a frame and the divider scan.
#include <gtest/gtest.h>

#include <cmath>

#include "inspect/visual_panes.h"

namespace lumaric {
namespace {

// A gray picture `w` x `h` of level 200 with dark vertical lines one pixel
// wide in the given columns.
GrayFrame withLines(std::vector<int> at, int w = kGrayWidth, int h = 200) {
  GrayFrame g{w, h, std::vector<uint8_t>(size_t(w) * h, 200)};
  for (int x : at)
    for (int k = 0; k < h; ++k) g.px[size_t(k) * w + x] = 40;
  return g;
}

// Column bounds rounded to 1/360.
std::vector<std::pair<int, int>> steps(const std::optional<Columns>& c) {
  std::vector<std::pair<int, int>> s;
  if (c)
    for (auto [a, b] : *c) s.emplace_back(int(std::lround(a * 360)), int(std::lround(b * 360)));
  return s;
}

TEST(VisualPanes, DividerTable) {
  using Steps = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::vector<int> lines;  // columns of 360
    Steps want;              // in 1/360 of the width; empty: nothing
  };
  // A one-pixel line at column c changes the neighbours of c - 1 and c + 1:
  // two runs two columns apart, of which the right one is too near.
  const Case cases[] = {
      {"no divider", {}, {}},
      {"two dividers at 30 % and 65 %", {108, 234}, Steps{{0, 107}, {107, 233}, {233, 360}}},
      {"a divider at 3 % is ignored", {11, 180}, Steps{{0, 179}, {179, 360}}},
      {"a divider at 96 % is ignored", {180, 346}, Steps{{0, 179}, {179, 360}}},
      {"of two 2 % apart the right one is ignored", {144, 151}, Steps{{0, 143}, {143, 360}}},
      {"a column 10 % wide in the middle joins its right neighbour", {144, 180}, Steps{{0, 143}, {143, 360}}},
      {"as the last column it joins its left neighbour", {180, 324}, Steps{{0, 179}, {179, 360}}},
      {"a narrow first column joins the next; one column is nothing", {29}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(visualPanes(withLines(c.lines))), c.want) << c.name;
}

TEST(VisualPanes, HeightAndBand) {
  EXPECT_FALSE(visualPanes(withLines({180}, kGrayWidth, 40)));  // 40 rows: too flat
  EXPECT_TRUE(visualPanes(withLines({180}, kGrayWidth, 41)));
  // A line over only half of the band's rows is no divider; over 60 % it is.
  for (auto [rows, found] : {std::pair{80, false}, std::pair{97, true}}) {
    GrayFrame g{kGrayWidth, 200, std::vector<uint8_t>(size_t(kGrayWidth) * 200, 200)};
    for (int k = 20; k < 20 + rows; ++k) g.px[size_t(k) * kGrayWidth + 180] = 40;
    EXPECT_EQ(visualPanes(g).has_value(), found) << rows;
  }
  // A change of four levels is none; five is.
  for (auto [level, found] : {std::pair{196, false}, std::pair{195, true}}) {
    GrayFrame g = withLines({}, kGrayWidth, 100);
    for (int k = 0; k < 100; ++k) g.px[size_t(k) * kGrayWidth + 180] = uint8_t(level);
    EXPECT_EQ(visualPanes(g).has_value(), found) << level;
  }
}

TEST(VisualPanes, GrayFrameOfCapturedPictures) {
  // I420: the luma plane scaled; BGRA: its luminance.
  auto yuv = PixelBuffer::makeI420(1440, 900);
  std::fill(yuv->storage.begin(), yuv->storage.end(), 128);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1440; ++x) yuv->plane[0][size_t(y) * yuv->stride[0] + x] = x < 432 ? 30 : 220;
  auto g = grayFrame(*yuv, kGrayWidth);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->w, 360);
  EXPECT_EQ(g->h, 225);
  EXPECT_EQ(g->px[10], 30);
  EXPECT_EQ(g->px[size_t(224) * 360 + 359], 220);
  auto cols = visualPanes(*g);
  ASSERT_TRUE(cols);
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_NEAR(cols->front().second, 0.3, 0.003);

  auto bgra = PixelBuffer::makeBGRA(720, 2);  // very wide: one row after scaling at least
  std::fill(bgra->storage.begin(), bgra->storage.end(), 255);
  auto flat = grayFrame(*bgra, kGrayWidth);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->h, 1);
  EXPECT_EQ(flat->px[0], 255);
  EXPECT_FALSE(visualPanes(*flat));

  PixelBuffer empty;
  EXPECT_FALSE(grayFrame(empty, kGrayWidth));
  EXPECT_FALSE(grayFrame(*yuv, 0));
}

}  // namespace
}  // namespace lumaric
