// Strict integer arguments, the frame record's bytes, event-line framing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entry.h"
#include "frame_record.h"
#include "int_parse.h"

namespace lumaric {
namespace {

TEST(IntParse, UnsignedWindowIds) {
  struct Case {
    const char* text;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"42", 42u},
      {"+42", 42u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"0042", 42u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"42x", std::nullopt},
      {"0x2a", std::nullopt},
      {"4.0", std::nullopt},
      {"\xd9\xa4\xd9\xa2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseU32(c.text), c.want) << '"' << c.text << '"';
}

TEST(IntParse, SignedRanges) {
  EXPECT_EQ(parseI64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parseI64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(parseI64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseI64("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(parseI64("-12"), -12);
  EXPECT_EQ(parseI64("--1"), std::nullopt);
  EXPECT_EQ(parseI64("+-1"), std::nullopt);
  EXPECT_EQ(parseI32("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(parseI32("2147483648"), std::nullopt);
  EXPECT_EQ(parseI32(std::string(10000, '9')), std::nullopt);
}

TEST(IntParse, FramesPerSecondFallsBackToTheDefault) {
  std::string abc = "abc", big = "99999999999999999999", neg = "-5";
  EXPECT_EQ(fpsArgument(nullptr, 12), 12);
  EXPECT_EQ(fpsArgument(&abc, 30), 30);
  EXPECT_EQ(fpsArgument(&big, 15), 15);
  EXPECT_EQ(fpsArgument(&neg, 15), -5);
}

TEST(FrameRecord, U16ClampsTruncatesAndMapsNaNToMax) {
  EXPECT_EQ(u16(-0.0001), 0);
  EXPECT_EQ(u16(-1e300), 0);
  EXPECT_EQ(u16(0.9999), 0);
  EXPECT_EQ(u16(16383.875), 16383);
  EXPECT_EQ(u16(65534.99), 65534);
  EXPECT_EQ(u16(65535), 65535);
  EXPECT_EQ(u16(1e300), 65535);
  EXPECT_EQ(u16(std::numeric_limits<double>::infinity()), 65535);
  EXPECT_EQ(u16(std::nan("")), 65535);
}

TEST(FrameRecord, JpegRecordOfTheWholeSourceIsByteExact) {
  std::vector<uint8_t> payload(1000, 0xAB);
  auto rec = buildRecord(0, payload.data(), payload.size(), 1280, 720, kUnitRect);
  const std::vector<uint8_t> header = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x05, 0x00, 0x02, 0xD0,
                                       0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(rec.size(), 17u + 1000u);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 17), header);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 17, rec.end()), payload);
}

TEST(FrameRecord, RectangleFieldsAreTruncatedAndClamped) {
  auto rec = buildRecord(2, nullptr, 0, 64, 64, Rect{0.25, 0.5, 0.5, 0.5});
  auto field = [&](size_t off) { return (rec[off] << 8) | rec[off + 1]; };
  EXPECT_EQ(field(9), 16383);
  EXPECT_EQ(field(11), 32767);
  EXPECT_EQ(field(13), 32767);
  EXPECT_EQ(field(15), 32767);
  EXPECT_EQ(rec.size(), 17u);  // an empty payload is a valid record
  EXPECT_EQ(rec[4], 2);

  auto edge = buildRecord(1, nullptr, 0, 70000, -3, Rect{-1e-9, 1.0000001, std::nan(""), 2});
  auto f2 = [&](size_t off) { return (edge[off] << 8) | edge[off + 1]; };
  EXPECT_EQ(f2(5), 65535);
  EXPECT_EQ(f2(7), 0);
  EXPECT_EQ(f2(9), 0);
  EXPECT_EQ(f2(11), 65535);
  EXPECT_EQ(f2(13), 65535);
  EXPECT_EQ(f2(15), 65535);
}

TEST(FrameRecord, EventLineFraming) {
  EXPECT_EQ(eventLine("fit", R"({"ok":true})"), R"(@fit {"ok":true})");
  EXPECT_EQ(eventLine("cursor", "0.50000 0.25000"), "@cursor 0.50000 0.25000");
}

TEST(Entry, UrlCheck) {
  EXPECT_TRUE(looksLikeUrl("https://example.invalid/a?b=c#d"));
  EXPECT_TRUE(looksLikeUrl("mailto:someone@example.invalid"));
  EXPECT_FALSE(looksLikeUrl(""));
  EXPECT_FALSE(looksLikeUrl("no scheme here"));
  EXPECT_FALSE(looksLikeUrl("://x"));
  EXPECT_FALSE(looksLikeUrl("https://a b"));
  EXPECT_FALSE(looksLikeUrl("1http://x"));
}

}  // namespace
}  // namespace lumaric
