// The Annex B walk over length-prefixed units: every unit it copies is one a
// separate walk finds, in order, behind a start code, and the walk stops at
// the first unit that does not fit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "stream/annexb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumaric;
  std::vector<uint8_t> out{0xAB};  // what is already there stays
  appendAnnexB(out, data, size);
  FUZZ_CHECK(out[0] == 0xAB);
  FUZZ_CHECK(out.size() - 1 <= size);  // a 4-byte length becomes a 4-byte start code
  size_t in = 0, at = 1;
  while (at < out.size()) {
    FUZZ_CHECK(out.size() - at >= 4 && std::memcmp(&out[at], kStartCode, 4) == 0);
    FUZZ_CHECK(size - in >= 4);
    size_t len = size_t(data[in]) << 24 | size_t(data[in + 1]) << 16 | size_t(data[in + 2]) << 8 | data[in + 3];
    FUZZ_CHECK(len > 0 && len <= size - in - 4 && out.size() - at - 4 >= len);
    FUZZ_CHECK(std::memcmp(&out[at + 4], data + in + 4, len) == 0);
    at += 4 + len;
    in += 4 + len;
  }
  // The walk stopped where the next unit is missing, empty or too long.
  if (size - in >= 4) {
    size_t len = size_t(data[in]) << 24 | size_t(data[in + 1]) << 16 | size_t(data[in + 2]) << 8 | data[in + 3];
    FUZZ_CHECK(len == 0 || len > size - in - 4);
  }
  return 0;
}
