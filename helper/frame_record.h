#pragma once
// The binary frame record of a streaming session and the event-line framing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace lumaric {

enum class FrameKind : uint8_t { Jpeg = 0, H264Delta = 1, H264Key = 2 };

inline constexpr size_t kFrameHeaderSize = 17;

// A real value as a 16-bit field: below 0 gives 0, 65535 or more and NaN give
// 65535, anything else is truncated towards zero.
uint16_t u16(double v);

// The whole record: payload length, kind, w, h, the rectangle scaled to
// 0..65535, then the payload. All integers big-endian.
std::vector<uint8_t> buildRecord(uint8_t kind, const uint8_t* data, size_t size, double w, double h, const Rect& rect);

// "@" + tag + " " + payload (no line feed: `err` adds it).
std::string eventLine(std::string_view tag, std::string_view payload);

}  // namespace lumaric
