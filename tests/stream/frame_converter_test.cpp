// FrameConverter: banded and partial conversions give the bytes of one
// conversion of the whole picture, for scale ratios with and without blocks;
// the one-pass area filter's SIMD and scalar kernels give the bytes of a
// plain reference of the filter, whose bytes are the true area means.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

#include "platform/area_convert.h"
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

// Weight of source pixel j in output pixel i along an axis of src to dst
// pixels: the length of their overlap, in units of 1 / (src x dst) of the
// axis divided by the common factor (the source pixel is dst / g units long).
int overlap(int src, int dst, int i, int j) {
  int g = std::gcd(src, dst), p = src / g, q = dst / g;
  return std::max(0, std::min((i + 1) * p, (j + 1) * q) - std::max(i * p, j * q));
}

// The source pixels and weights of each output pixel along an axis.
std::vector<std::vector<std::pair<int, int>>> taps(int src, int dst) {
  std::vector<std::vector<std::pair<int, int>>> t{size_t(dst)};
  for (int i = 0; i < dst; ++i)
    for (int j = i * src / dst; j < std::min(src, ((i + 1) * src + dst - 1) / dst); ++j)
      if (int w = overlap(src, dst, i, j)) t[size_t(i)].push_back({j, w});
  return t;
}

uint8_t fixed(const area::Matrix& m, const std::array<int64_t, 3>& s, int offset) {
  int64_t v = ((m.kB * s[0] + m.kG * s[1] + m.kR * s[2] + (int64_t(1) << (m.shift - 1))) >> m.shift) + offset;
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// The area filter written out: the weighted sums of B, G, R of every output
// pixel from the overlaps of its area with the source pixels; a chroma
// sample's are those of its output pixels added.
std::shared_ptr<PixelBuffer> areaReference(const Picture& p, int ow, int oh) {
  auto out = PixelBuffer::makeI420(ow, oh);
  int g = std::gcd(p.w, ow), k = std::gcd(p.h, oh);
  int d = (p.w / g) * (p.h / k);
  auto tx = taps(p.w, ow), ty = taps(p.h, oh);
  std::vector<std::array<int64_t, 3>> sums(size_t(ow) * oh);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      auto& s = sums[size_t(y) * ow + x];
      for (auto [sy, wy] : ty[size_t(y)])
        for (auto [sx, wx] : tx[size_t(x)])
          for (int c = 0; c < 3; ++c) s[c] += int64_t(wx) * wy * p.bgra[(size_t(sy) * p.w + sx) * 4 + c];
      out->plane[0][size_t(y) * out->stride[0] + x] = fixed(area::lumaMatrix(d), s, 0);
    }
  for (int y = 0; y < out->chromaHeight(); ++y)
    for (int x = 0; x < out->chromaWidth(); ++x) {
      int nx = std::min(2, ow - 2 * x), ny = std::min(2, oh - 2 * y);
      std::array<int64_t, 3> s{};
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
          for (int c = 0; c < 3; ++c) s[c] += sums[size_t(2 * y + j) * ow + 2 * x + i][c];
      out->plane[1][size_t(y) * out->stride[1] + x] = fixed(area::chromaMatrix(d * nx * ny, true), s, 128);
      out->plane[2][size_t(y) * out->stride[2] + x] = fixed(area::chromaMatrix(d * nx * ny, false), s, 128);
    }
  return out;
}

bool takesArea(int sw, int sh, int ow, int oh) {
  auto x = area::Axis::make(sw, ow), y = area::Axis::make(sh, oh);
  return x && y && area::fits(*x, *y) && (sw != ow || sh != oh);
}

// The conversion of the whole picture in one go: the area filter where it
// applies, else J420 at source size, then scaled.
std::shared_ptr<PixelBuffer> reference(const Picture& p, int ow, int oh, bool area = true) {
  if (area && takesArea(p.w, p.h, ow, oh)) return areaReference(p, ow, oh);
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

// Both kernels side by side: the SIMD one (where built) and the scalar one.
TEST_P(FrameConverterTest, PartialUpdatesMatchWholeConversion) {
  const Case c = GetParam();
  Picture p(c.sw, c.sh, 1);
  FrameConverter conv, scalar;
  conv.setAreaFilter(true);
  scalar.setAreaFilter(true);
  scalar.setSimd(false);
  // The area filter's plain reference is slow: it checks the first and the
  // last picture, a whole conversion by a fresh converter the ones between.
  auto whole = [&](bool plain) {
    if (plain || !takesArea(p.w, p.h, c.ow, c.oh)) return reference(p, c.ow, c.oh);
    FrameConverter fresh;
    fresh.setAreaFilter(true);
    auto out = PixelBuffer::makeI420(c.ow, c.oh);
    const PixelBuffer* w = fresh.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, nullptr);
    std::copy(w->storage.begin(), w->storage.end(), out->storage.begin());
    return out;
  };
  auto update = [&](const std::vector<PixelRect>* rects, const std::string& what, bool plain = false) {
    const PixelBuffer* a = conv.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, rects);
    const PixelBuffer* b = scalar.update(p.bgra.data(), p.w * 4, p.w, p.h, c.ow, c.oh, rects);
    EXPECT_TRUE(a && b);
    if (!a || !b) return a;
    auto ref = whole(plain);
    expectSame(*a, *ref, what);
    expectSame(*b, *ref, what + ", scalar");
    return a;
  };
  const PixelBuffer* out = update(nullptr, "whole", true);
  ASSERT_NE(out, nullptr);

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
    out = update(&rects, "after change " + std::to_string(seed));
    ASSERT_NE(out, nullptr);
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
                         ::testing::Values(Case{1920, 1080, 1280, 720, true},  // 3:2, area
                                           Case{2560, 1600, 1280, 800, true},  // 2:1, area
                                           Case{1920, 1200, 640, 400, true},   // 3:1, area
                                           Case{480, 360, 360, 270, true},     // 4:3, area
                                           Case{320, 180, 480, 270, true},     // 2:3, area
                                           Case{640, 360, 1280, 720, true},    // 1:2, area
                                           Case{360, 270, 480, 360, true},     // 3:4, area
                                           Case{642, 362, 321, 181, true},     // 2:1 to odd sizes, area
                                           Case{640, 540, 640, 360, true},     // 1:1 by 3:2, area
                                           Case{1920, 1080, 1024, 576, true},  // 15:8, libyuv bilinear
                                           Case{640, 480, 640, 480, true},     // conversion alone
                                           Case{641, 479, 641, 479, true},     // odd, conversion alone
                                           Case{1000, 700, 640, 448, false},   // no exact step
                                           Case{801, 600, 400, 300, false}     // odd source
                                           ));

// The reference's bytes are the true means of the areas through the JPEG
// matrix, within rounding; which ratios the area filter takes.
TEST(AreaFilter, BytesAreTheAreaMeans) {
  struct Ratio {
    int sw, sh, ow, oh;
  };
  for (Ratio r : {Ratio{96, 54, 64, 36}, Ratio{64, 36, 32, 18}, Ratio{64, 48, 48, 36}, Ratio{32, 18, 48, 27},
                  Ratio{30, 20, 10, 8}, Ratio{34, 18, 17, 9}}) {
    SCOPED_TRACE(std::to_string(r.sw) + "x" + std::to_string(r.sh) + " to " + std::to_string(r.ow) + "x" +
                 std::to_string(r.oh));
    ASSERT_TRUE(takesArea(r.sw, r.sh, r.ow, r.oh));
    Picture p(r.sw, r.sh, 9);
    for (int i = 0; i < 8; ++i) p.paint({i * 4, 0, 4, r.sh}, 0);  // stripes of black
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) p.bgra[size_t(i) * 4 + c] = 255;  // and some white
    auto out = areaReference(p, r.ow, r.oh);
    double ax = double(r.sw) / r.ow, ay = double(r.sh) / r.oh;
    auto mean = [&](double x0, double y0, double x1, double y1) {
      std::array<double, 3> m{};
      for (int y = 0; y < r.sh; ++y)
        for (int x = 0; x < r.sw; ++x) {
          double w = std::max(0.0, std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                     std::max(0.0, std::min(y1, y + 1.0) - std::max(y0, double(y)));
          for (int c = 0; c < 3; ++c) m[c] += w * p.bgra[(size_t(y) * r.sw + x) * 4 + c];
        }
      double a = (x1 - x0) * (y1 - y0);
      return std::array<double, 3>{m[0] / a, m[1] / a, m[2] / a};  // B, G, R
    };
    for (int y = 0; y < r.oh; ++y)
      for (int x = 0; x < r.ow; ++x) {
        auto m = mean(x * ax, y * ay, (x + 1) * ax, (y + 1) * ay);
        double want = 0.299 * m[2] + 0.587 * m[1] + 0.114 * m[0];
        ASSERT_NEAR(out->plane[0][size_t(y) * out->stride[0] + x], want, 0.51) << x << "," << y;
      }
    for (int y = 0; y < out->chromaHeight(); ++y)
      for (int x = 0; x < out->chromaWidth(); ++x) {
        auto m = mean(2 * x * ax, 2 * y * ay, std::min(r.ow, 2 * x + 2) * ax, std::min(r.oh, 2 * y + 2) * ay);
        double u = 128 - 0.168736 * m[2] - 0.331264 * m[1] + 0.5 * m[0];
        double v = 128 + 0.5 * m[2] - 0.418688 * m[1] - 0.081312 * m[0];
        ASSERT_NEAR(out->plane[1][size_t(y) * out->stride[1] + x], std::clamp(u, 0.0, 255.0), 0.51) << x << "," << y;
        ASSERT_NEAR(out->plane[2][size_t(y) * out->stride[2] + x], std::clamp(v, 0.0, 255.0), 0.51) << x << "," << y;
      }
  }
  // Beyond the bounds: terms above 16 (25:16), too many taps, too much weight (15:8 on both axes).
  EXPECT_FALSE(area::Axis::make(1000, 640));
  EXPECT_FALSE(area::Axis::make(16, 3));
  EXPECT_FALSE(takesArea(1920, 1080, 1024, 576));
  EXPECT_FALSE(takesArea(640, 480, 640, 480));  // conversion alone stays libyuv's
}

TEST(FrameConverter, NewSizesRedoTheWholePicture) {
  Picture a(1920, 1080, 7), b(1280, 720, 8);
  FrameConverter conv;
  conv.setAreaFilter(true);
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
  // Without the area filter (the default): libyuv's bytes.
  FrameConverter plain;
  out = plain.update(a.bgra.data(), a.w * 4, a.w, a.h, 1280, 720, nullptr);
  expectSame(*out, *reference(a, 1280, 720, false), "without the area filter");
}

}  // namespace
}  // namespace lumaric
