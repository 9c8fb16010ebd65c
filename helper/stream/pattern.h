#pragma once
// The moving test picture of the "pattern" session.
#include <cstdint>

#include "platform/pixel_buffer.h"

namespace lumaric {

inline constexpr int kPatternWidth = 1280;
inline constexpr int kPatternHeight = 720;

// Left edge of the box in frame `n`.
int patternBoxLeft(int64_t n);
// Blue, green, red of pixel (x, y) of frame `n`.
struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};
Bgr patternPixel(int64_t n, int x, int y);
// The whole 1280 x 720 BGRA picture of frame `n`.
std::shared_ptr<PixelBuffer> patternFrame(int64_t n);

}  // namespace lumaric
