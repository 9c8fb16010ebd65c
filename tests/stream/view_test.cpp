// View requests and window capture sizes, with the documented examples.
#include <gtest/gtest.h>

#include "stream/view.h"

namespace lumaric {
namespace {

struct Case {
  Rect v;
  int64_t pw, ph;
  Size display;
  double scale, cap;
  Rect source;
  int w, h;
};

TEST(View, DocumentedExamples) {
  const Case cases[] = {
      {{0, 0, 1, 1}, 1600, 1600, {1512, 982}, 2, 1280, {0, 0, 1512, 982}, 1280, 816},
      {{0, 0, 0.5, 1}, 1179, 2556, {1512, 982}, 2, 1280, {0, 0, 756, 982}, 976, 1280},
      {{0.25, 0.25, 0.5, 0.5}, 1600, 1600, {1512, 982}, 2, 1280, {378, 245.5, 756, 491}, 1280, 816},
      {{0, 0, 1, 1}, 1600, 1600, {1920, 1080}, 1, 1280, {0, 0, 1920, 1080}, 1280, 720},
      {{0, 0, 1, 1}, 1600, 1600, {1440, 900}, 2, 2560, {0, 0, 1440, 900}, 1600, 992},
  };
  for (const auto& c : cases) {
    auto g = computeView(c.v, c.pw, c.ph, c.display, c.scale, c.cap);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->source, c.source);
    EXPECT_EQ(g->width, c.w) << c.display.width << " " << c.v.width;
    EXPECT_EQ(g->height, c.h) << c.display.width << " " << c.v.width;
  }
}

TEST(View, ClipsToTheUnitSquare) {
  auto g = computeView({0.9, 0.9, 0.5, 0.5}, 1600, 1600, {1512, 982}, 2, 1280);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->clipped.x, 0.9);
  EXPECT_NEAR(g->clipped.width, 0.1, 1e-12);
  EXPECT_NEAR(g->clipped.height, 0.1, 1e-12);
}

TEST(View, IgnoresSlivers) {
  EXPECT_FALSE(computeView({0.9995, 0, 1, 1}, 1600, 1600, {1512, 982}, 2, 1280));
  EXPECT_FALSE(computeView({2, 2, 1, 1}, 1600, 1600, {1512, 982}, 2, 1280));
  EXPECT_TRUE(computeView({0.998, 0, 1, 1}, 1600, 1600, {1512, 982}, 2, 1280));
}

TEST(View, NoDisplaySizeMeansNoView) {
  // Window sessions have no display size: no view, never a NaN size.
  EXPECT_FALSE(computeView({0, 0, 1, 1}, 1600, 1600, {0, 0}, 2, 1280));
}

TEST(View, SmallAndHugeRequestsStayInRange) {
  auto tiny = computeView({0, 0, 1, 1}, -5, -5, {1512, 982}, 2, 1280);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 64);
  EXPECT_EQ(tiny->height, 64);
  auto huge = computeView({0, 0, 1, 1}, INT64_MAX, INT64_MAX, {1512, 982}, 2, 1280);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->width, 1280);
}

TEST(WindowCapture, DocumentedSizes) {
  EXPECT_EQ(windowCaptureSize({1440, 900}), (PixelSize{2560, 1600}));
  EXPECT_EQ(windowCaptureSize({800, 600}), (PixelSize{1600, 1200}));
  EXPECT_EQ(windowCaptureSize({1000, 500}), (PixelSize{2000, 1000}));
}

}  // namespace
}  // namespace lumaric
