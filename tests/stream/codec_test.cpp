// The pattern picture, the Annex B walk, the data-rate limit, JPEG quality and
// the H.264 encoder's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <jpeglib.h>

#include "stream/annexb.h"
#include "stream/h264_encoder.h"
#include "stream/jpeg.h"
#include "stream/pattern.h"
#include "platform/pixels.h"

namespace lumaric {
namespace {

TEST(Pattern, BoxPositions) {
  EXPECT_EQ(patternBoxLeft(0), 0);
  EXPECT_EQ(patternBoxLeft(98), 1176);
  EXPECT_EQ(patternBoxLeft(99), 8);
}

TEST(Pattern, Pixels) {
  auto pb = patternFrame(99);
  ASSERT_TRUE(pb);
  ASSERT_EQ(pb->width, 1280);
  ASSERT_EQ(pb->height, 720);
  auto at = [&](int x, int y) {
    const uint8_t* p = pb->plane[0] + size_t(y) * pb->stride[0] + size_t(x) * 4;
    return Bgr{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(8, 301), (Bgr{60, 200, 80}));
  EXPECT_EQ(at(107, 419), (Bgr{60, 200, 80}));
  EXPECT_EQ(at(7, 350), (Bgr{uint8_t(99 + 7), 350 % 256, 40}));
  EXPECT_EQ(at(108, 350), (Bgr{uint8_t((99 + 108) % 256), 350 % 256, 40}));
  EXPECT_EQ(at(50, 300), (Bgr{uint8_t(99 + 50), 300 % 256, 40}));
  EXPECT_EQ(at(50, 420), (Bgr{uint8_t(99 + 50), 420 % 256, 40}));
  EXPECT_EQ(at(1279, 719), (Bgr{uint8_t((99 + 1279) % 256), 719 % 256, 40}));
  EXPECT_EQ(patternPixel(99, 1279, 719), at(1279, 719));
  EXPECT_EQ(pb->plane[0][3], 255);
}

TEST(AnnexB, LengthTenThenZero) {
  std::vector<uint8_t> in = {0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0xAA, 0xBB};
  std::vector<uint8_t> out;
  appendAnnexB(out, in.data(), in.size());
  std::vector<uint8_t> want = {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(out, want);
}

TEST(AnnexB, StopsAtAUnitRunningPastTheEnd) {
  std::vector<uint8_t> in = {0, 0, 0, 2, 7, 8, 0, 0, 0, 9, 1, 2};
  std::vector<uint8_t> out;
  appendAnnexB(out, in.data(), in.size());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 1, 7, 8}));
}

TEST(AnnexB, SeveralUnitsAndShortTail) {
  std::vector<uint8_t> in = {0, 0, 0, 1, 0x65, 0, 0, 0, 2, 0x41, 0x42, 0, 0, 0};
  std::vector<uint8_t> out = {9};
  appendAnnexB(out, in.data(), in.size());
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41, 0x42}));
}

TEST(DataRate, Limits) {
  EXPECT_EQ(dataRateLimit(3000000), 562500);
  EXPECT_EQ(dataRateLimit(300000), 56250);
  EXPECT_EQ(dataRateLimit(25000000), 4687500);
}

TEST(Jpeg, QualityScale) {
  EXPECT_EQ(jpegQuality(0.6), 60);
  EXPECT_EQ(jpegQuality(0.55), 55);
  EXPECT_EQ(jpegQuality(1.5), 100);
  EXPECT_EQ(jpegQuality(0), 1);
  EXPECT_EQ(jpegQuality(-3), 1);
}

TEST(Jpeg, EncodesBothLayouts) {
  JpegEncoder enc;
  auto bgra = patternFrame(0);
  auto a = enc.encode(*bgra, 0.6);
  auto b = enc.encode(*toI420(bgra), 0.6);
  ASSERT_TRUE(a && b);
  for (auto* d : {&*a, &*b}) {
    ASSERT_GT(d->size(), 100u);
    EXPECT_EQ((*d)[0], 0xFF);
    EXPECT_EQ((*d)[1], 0xD8);
  }
  EXPECT_GT(enc.encode(*bgra, 0.95)->size(), enc.encode(*bgra, 0.2)->size());
}

// A JPEG file decoded to RGB with libjpeg; its width, height and whether its
// frame is baseline (SOF0).
struct Decoded {
  int w = 0, h = 0;
  bool baseline = false;
  std::vector<uint8_t> rgb;
};
Decoded decode(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  Decoded out{int(d.output_width), int(d.output_height), !d.progressive_mode && d.arith_code == FALSE, {}};
  out.rgb.resize(size_t(out.w) * out.h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.rgb.data() + size_t(d.output_scanline) * out.w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] & 0xF0) == 0xC0 && file[i + 1] != 0xC4 && file[i + 1] != 0xCC) {
      out.baseline = out.baseline && file[i + 1] == 0xC0;
      break;
    }
  return out;
}

// Optimised Huffman tables code the same coefficients in fewer bytes: the
// pictures decode alike, also where the size is not whole blocks (the edge
// blocks are filled out as TurboJPEG fills them), and from either layout.
// Odd sizes decode close to the fast path's (TurboJPEG reads a pixel past
// the planes there, we repeat the last one).
TEST(Jpeg, OptimisedTablesDecodeAlikeInFewerBytes) {
  JpegEncoder enc;
  struct Size {
    int w, h;
  };
  for (Size s : {Size{1280, 720}, Size{1000, 602}, Size{18, 10}, Size{17, 9}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    auto bgra = PixelBuffer::makeBGRA(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        Bgr c = patternPixel(3, x % 1280, y % 720);
        uint8_t* p = bgra->plane[0] + size_t(y) * bgra->stride[0] + size_t(x) * 4;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = uint8_t(c.r ^ (x * y));
        p[3] = 255;
      }
    auto yuv = toI420(bgra);
    auto fast = enc.encode(*yuv, 0.55);
    auto small = enc.encode(*yuv, 0.55, true);
    auto fromBgra = enc.encode(*bgra, 0.55, true);
    ASSERT_TRUE(fast && small && fromBgra);
    Decoded a = decode(*fast), b = decode(*small);
    EXPECT_EQ(b.w, s.w);
    EXPECT_EQ(b.h, s.h);
    EXPECT_TRUE(b.baseline);
    if (s.w % 2 == 0 && s.h % 2 == 0) {
      EXPECT_TRUE(a.rgb == b.rgb) << "the optimised file decodes to other pixels";
    } else {
      double diff = 0;
      for (size_t i = 0; i < a.rgb.size(); ++i) diff += std::abs(a.rgb[i] - b.rgb[i]);
      EXPECT_LT(diff / double(a.rgb.size()), 8.0);
    }
    EXPECT_TRUE(decode(*fromBgra).rgb == b.rgb);
    if (s.w > 100) EXPECT_LT(small->size(), fast->size() * 95 / 100);
  }
}

struct Unit {
  std::vector<uint8_t> payload;
  bool key;
  int w, h;
  uint64_t tag;
};

// NAL unit types in an Annex B payload, in order.
std::vector<int> nalTypes(const std::vector<uint8_t>& p) {
  std::vector<int> t;
  for (size_t i = 0; i + 4 < p.size(); ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) t.push_back(p[i + 4] & 0x1f);
  return t;
}

TEST(H264, KeyFramesCarryParameterSetsAndSizeChangesRestart) {
  std::vector<Unit> units;
  H264Encoder enc(30, [&](std::vector<uint8_t> p, bool k, int w, int h, uint64_t tag) {
    units.push_back({std::move(p), k, w, h, tag});
  });
  for (int i = 0; i < 3; ++i) enc.encode(*toI420(patternFrame(i)), 10 + i);
  auto small = PixelBuffer::makeI420(641, 361);  // odd: encoded one pixel smaller
  std::fill(small->storage.begin(), small->storage.end(), 128);
  enc.encode(*small, 20);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_TRUE(units[0].key);
  auto t0 = nalTypes(units[0].payload);
  ASSERT_GE(t0.size(), 3u);
  EXPECT_EQ(t0[0], 7);  // SPS first
  EXPECT_EQ(t0[1], 8);  // then PPS
  EXPECT_EQ(t0[2], 5);  // an IDR slice
  EXPECT_EQ(units[0].payload[4 + 1], 100) << "High profile";
  EXPECT_FALSE(units[1].key);
  EXPECT_EQ(nalTypes(units[1].payload)[0], 1);
  EXPECT_EQ(units[1].tag, 11u);
  EXPECT_EQ(units[0].w, 1280);
  EXPECT_TRUE(units[3].key);
  EXPECT_EQ(units[3].w, 640);
  EXPECT_EQ(units[3].h, 360);
  EXPECT_EQ(units[3].tag, 20u);
}

TEST(H264, ForcedKeyAndLiveBitrate) {
  std::vector<Unit> units;
  H264Encoder enc(30, [&](std::vector<uint8_t> p, bool k, int w, int h, uint64_t tag) {
    units.push_back({std::move(p), k, w, h, tag});
  });
  enc.encode(*toI420(patternFrame(0)), 0);
  enc.encode(*toI420(patternFrame(1)), 1);
  enc.forceKey = true;
  enc.encode(*toI420(patternFrame(2)), 2);
  EXPECT_FALSE(enc.forceKey);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_FALSE(units[1].key);
  EXPECT_TRUE(units[2].key);
  EXPECT_EQ(nalTypes(units[2].payload)[0], 7);
  // A much lower rate shows in the size of the frames that follow (noise
  // needs every bit it is given).
  uint32_t seed = 1;
  auto noise = [&] {
    auto pb = PixelBuffer::makeI420(640, 360);
    for (auto& b : pb->storage) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return pb;
  };
  size_t highBytes = 0, lowBytes = 0;
  enc.setBitrate(25000000);
  for (int i = 3; i < 33; ++i) enc.encode(*noise(), i), highBytes += units.back().payload.size();
  enc.setBitrate(300000);
  for (int i = 33; i < 63; ++i) enc.encode(*noise(), i), lowBytes += units.back().payload.size();
  EXPECT_EQ(units.size(), 63u);
  EXPECT_LT(lowBytes * 3, highBytes);
}

// The first bytes of the key frame's SPS and PPS (after the NAL header): what a
// decoder checks against the negotiated profile-level-id.
struct ParamSets {
  int profileIdc = -1, constraints = -1, levelIdc = -1;
  bool cabac = false;
};

ParamSets paramSetsOf(const std::vector<uint8_t>& p) {
  ParamSets ps;
  for (size_t i = 0; i + 8 < p.size(); ++i) {
    if (p[i] || p[i + 1] || p[i + 2] || p[i + 3] != 1) continue;
    int type = p[i + 4] & 0x1f;
    if (type == 7) ps.profileIdc = p[i + 5], ps.constraints = p[i + 6], ps.levelIdc = p[i + 7];
    // pps_id and sps_id are 0 (ue "1" each), then entropy_coding_mode_flag.
    if (type == 8) ps.cabac = (p[i + 5] & 0xe0) == 0xe0;
  }
  return ps;
}

std::vector<uint8_t> firstKeyFrame(int w, int h, int fps, std::optional<H264Profile> profile) {
  std::vector<uint8_t> key;
  H264Encoder enc(fps, [&](std::vector<uint8_t> p, bool k, int, int, uint64_t) {
    if (k && key.empty()) key = std::move(p);
  });
  if (profile) enc.setProfile(*profile);
  auto pb = PixelBuffer::makeI420(w, h);
  std::fill(pb->storage.begin(), pb->storage.end(), 100);
  enc.encode(*pb, 0);
  return key;
}

TEST(H264, ProfilesAsNegotiated) {
  struct Case {
    const char* name;
    int idc, flags;
    bool cabac;
  };
  for (Case c : {Case{"high", 0x64, 0x00, true}, Case{"constrained-baseline", 0x42, 0xe0, false},
                 Case{"constrained-high", 0x64, 0x0c, true}}) {
    auto p = h264ProfileNamed(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(profileIdc(*p), c.idc) << c.name;
    EXPECT_EQ(constraintFlags(*p), c.flags) << c.name;
    auto ps = paramSetsOf(firstKeyFrame(1280, 720, 30, *p));
    EXPECT_EQ(ps.profileIdc, c.idc) << c.name;
    EXPECT_EQ(ps.constraints, c.flags) << c.name;
    EXPECT_EQ(ps.cabac, c.cabac) << c.name;  // Baseline has no CABAC
  }
  EXPECT_FALSE(h264ProfileNamed("main"));
  EXPECT_EQ(paramSetsOf(firstKeyFrame(640, 360, 30, std::nullopt)).profileIdc, 0x64) << "High by default";
}

TEST(H264, LevelFitsSizeAndRate) {
  struct Case {
    int w, h, fps, level;
  };
  // Macroblocks a frame and a second against the level limits (3.0: 1620 and
  // 40500; 3.1: 3600 and 108000; 3.2: 5120 and 216000; 4.2: 8704 and 522240).
  for (Case c : {Case{640, 360, 30, 30}, Case{1280, 720, 30, 31}, Case{1280, 816, 30, 32}, Case{1280, 720, 60, 32},
                 Case{1920, 1080, 60, 42}}) {
    auto ps = paramSetsOf(firstKeyFrame(c.w, c.h, c.fps, H264Profile::ConstrainedBaseline));
    EXPECT_EQ(ps.levelIdc, c.level) << c.w << "x" << c.h << "@" << c.fps;
  }
}

TEST(H264, ProfileChangeRestartsWithAKeyFrame) {
  std::vector<Unit> units;
  H264Encoder enc(30, [&](std::vector<uint8_t> p, bool k, int w, int h, uint64_t tag) {
    units.push_back({std::move(p), k, w, h, tag});
  });
  enc.encode(*toI420(patternFrame(0)), 0);
  enc.encode(*toI420(patternFrame(1)), 1);
  enc.setProfile(H264Profile::ConstrainedBaseline);
  enc.encode(*toI420(patternFrame(2)), 2);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_FALSE(units[1].key);
  EXPECT_TRUE(units[2].key);
  EXPECT_EQ(paramSetsOf(units[2].payload).profileIdc, 0x42);
}

}  // namespace
}  // namespace lumaric
