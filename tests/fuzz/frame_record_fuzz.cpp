// The frame record builder: any kind, any real sizes and rectangle (NaN and
// infinities included) and any payload give a 17-byte header that a reader
// takes apart into the same payload, with every 16-bit field by the rule.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame_record.h"
#include "fuzz_check.h"

namespace {
uint16_t expected(double v) {
  if (std::isnan(v) || v >= 65535) return 65535;
  if (v < 0) return 0;
  return uint16_t(v);
}
uint16_t field(const std::vector<uint8_t>& r, size_t at) { return uint16_t(r[at] << 8 | r[at + 1]); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumaric;
  double v[6] = {};
  if (size < 1 + sizeof v) return 0;
  uint8_t kind = data[0];
  std::memcpy(v, data + 1, sizeof v);
  const uint8_t* payload = data + 1 + sizeof v;
  size_t n = size - 1 - sizeof v;
  Rect rect{v[2], v[3], v[4], v[5]};
  std::vector<uint8_t> r = buildRecord(kind, payload, n, v[0], v[1], rect);
  FUZZ_CHECK(r.size() == kFrameHeaderSize + n);
  FUZZ_CHECK((size_t(r[0]) << 24 | size_t(r[1]) << 16 | size_t(r[2]) << 8 | r[3]) == n);
  FUZZ_CHECK(r[4] == kind);
  FUZZ_CHECK(field(r, 5) == expected(v[0]) && field(r, 7) == expected(v[1]));
  for (int i = 0; i < 4; ++i) FUZZ_CHECK(field(r, 9 + 2 * size_t(i)) == expected(v[2 + i] * 65535));
  FUZZ_CHECK(n == 0 || std::memcmp(r.data() + kFrameHeaderSize, payload, n) == 0);
  return 0;
}
