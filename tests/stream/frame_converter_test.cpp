// FrameConverter: banded and partial conversions give the bytes of one
// conversion of the whole picture, for scale ratios with and without blocks.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <random>

#include "platform/frame_converter.h"
#include "platform/pixels.h"

namespace lumaric {
namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> bgra;
  Picture(int w_, int h_, uint32_t seed) : w(w_), h(h_), bgra(size_t(w_) * h_ * 4) {
    std::mt19937 rng(seed);
    for (auto& b : bgra) b = uint8_t(rng());
  }
  void paint(const PixelRect& r, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, h); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, w); ++x)
        for (int c = 0; c < 4; ++c) bgra[(size_t(y) * w + x) * 4 + c] = uint8_t(rng());
  }
};

// The conversion of the whole picture in one go: J420 at source size, then scaled.
std::shared_ptr<PixelBuffer> reference(const Picture& p, int ow, int oh) {
  auto full = bgraToI420(p.bgra.data(), p.w * 4, p.w, p.h);
  auto out = PixelBuffer::makeI420(ow, oh);
  if (ow == p.w && oh == p.h) return full;
  scaleI420(*full, *out);
  return out;
}

void expectSame(const PixelBuffer& a, const PixelBuffer& b, const std::string& what) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int i = 0; i < 3; ++i) {
    int w = i ? a.chromaWidth() : a.width, h = i ? a.chromaHeight() : a.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(a.plane[i][size_t(y) * a.stride[i] + x], b.plane[i][size_t(y) * b.stride[i] + x])
            << what << ": plane " << i << " at " << x << "," << y;
  }
}

struct Case {
  int sw, sh, ow, oh;
  bool blocks;  // small changes redo only part of the picture
};

class FrameConverterTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameConverterTest, PartialUpdatesMatchWholeConversion) {
  const Case c = GetParam();
  Picture p(c.sw, c.sh, 1);
  FrameConverter conv;
  const PixelBuffer* out = conv.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, nullptr);
  ASSERT_NE(out, nullptr);
  expectSame(*out, *reference(p, c.ow, c.oh), "whole");

  // Small changes anywhere, at the edges and corners too, one or several at once.
  std::vector<std::vector<PixelRect>> steps = {
      {{5, 7, 1, 1}},
      {{0, 0, 3, 2}},
      {{c.sw - 1, c.sh - 1, 1, 1}},
      {{c.sw / 2 - 1, c.sh / 3, 9, 17}, {c.sw / 2 + 4, c.sh / 3 + 10, 30, 5}},
      {{c.sw - 13, 1, 13, 40}, {2, c.sh - 11, 50, 11}, {c.sw / 4, c.sh / 4, 1, c.sh / 2}},
      {{-5, -5, 12, 12}},
  };
  uint32_t seed = 2;
  for (const auto& rects : steps) {
    for (const auto& r : rects) p.paint(r, seed++);
    out = conv.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, &rects);
    ASSERT_NE(out, nullptr);
    expectSame(*out, *reference(p, c.ow, c.oh), "after change " + std::to_string(seed));
    double area = 0;
    for (const auto& r : conv.redone()) area += double(r.width) * r.height;
    if (c.blocks && rects.size() == 1 && rects[0].width < 20) {
      EXPECT_LT(area, 0.05 * c.ow * c.oh) << "a small change redid " << area << " pixels";
    }
  }
  // Nothing changed: nothing redone, the picture stays.
  std::vector<PixelRect> none;
  out = conv.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, &none);
  EXPECT_TRUE(conv.redone().empty());
  expectSame(*out, *reference(p, c.ow, c.oh), "unchanged");
}

INSTANTIATE_TEST_SUITE_P(Ratios, FrameConverterTest,
                         ::testing::Values(Case{1920, 1080, 1280, 720, true},  // 3:2, bilinear
                                           Case{2560, 1600, 1280, 800, true},  // 2:1
                                           Case{1920, 1200, 640, 400, true},   // 3:1, box
                                           Case{1920, 1080, 1024, 576, true},  // 15:8
                                           Case{640, 480, 640, 480, true},     // conversion alone
                                           Case{641, 479, 641, 479, true},     // odd, conversion alone
                                           Case{1000, 700, 640, 448, false},   // no exact step
                                           Case{801, 600, 400, 300, false},    // odd source
                                           Case{640, 360, 1280, 720, false}    // enlarging
                                           ));

TEST(FrameConverter, NewSizesRedoTheWholePicture) {
  Picture a(1920, 1080, 7), b(1280, 720, 8);
  FrameConverter conv;
  conv.update(a.bgra.data(), a.w * 4, a.w, a.h, 1280, 720, nullptr);
  std::vector<PixelRect> tiny = {{0, 0, 1, 1}};
  // A new source size with a claimed small change, then a new output size.
  const PixelBuffer* out = conv.update(b.bgra.data(), b.w * 4, b.w, b.h, 1280, 720, &tiny);
  expectSame(*out, *reference(b, 1280, 720), "new source size");
  out = conv.update(b.bgra.data(), b.w * 4, b.w, b.h, 640, 360, &tiny);
  expectSame(*out, *reference(b, 640, 360), "new output size");
  conv.reset();
  out = conv.update(a.bgra.data(), a.w * 4, a.w, a.h, 640, 360, &tiny);
  expectSame(*out, *reference(a, 640, 360), "after reset");
  EXPECT_EQ(conv.update(a.bgra.data(), a.w * 4, 0, a.h, 640, 360, nullptr), nullptr);
}

}  // namespace
}  // namespace lumaric
