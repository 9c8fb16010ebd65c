#include "stream/pattern.h"

#include <cstring>

namespace lumaric {

int patternBoxLeft(int64_t n) {
  int64_t m = (12 * (n % 1180)) % 1180;  // reduced first so 12 * n cannot overflow
  return int(m < 0 ? m + 1180 : m);
}

namespace {
bool inBox(int left, int x, int y) { return x >= left && x < left + 100 && y > 300 && y < 420; }
uint8_t mod256(int64_t v) { return uint8_t(((v % 256) + 256) % 256); }
}  // namespace

Bgr patternPixel(int64_t n, int x, int y) {
  if (inBox(patternBoxLeft(n), x, y)) return {60, 200, 80};
  return {mod256(n + x), uint8_t(y % 256), 40};
}

std::shared_ptr<PixelBuffer> patternFrame(int64_t n) {
  auto pb = PixelBuffer::makeBGRA(kPatternWidth, kPatternHeight);
  if (!pb) return nullptr;
  int left = patternBoxLeft(n);
  uint8_t base = mod256(n);
  for (int y = 0; y < kPatternHeight; ++y) {
    uint8_t* row = pb->plane[0] + size_t(y) * pb->stride[0];
    for (int x = 0; x < kPatternWidth; ++x) {
      uint8_t* p = row + 4 * x;
      if (inBox(left, x, y)) {
        p[0] = 60, p[1] = 200, p[2] = 80;
      } else {
        p[0] = uint8_t(base + x), p[1] = uint8_t(y), p[2] = 40;
      }
      p[3] = 255;
    }
  }
  return pb;
}

}  // namespace lumaric
