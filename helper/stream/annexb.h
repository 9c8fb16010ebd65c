#pragma once
// Length-prefixed NAL units (4-byte big-endian lengths) to Annex B.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumaric {

inline constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Appends each unit of `data` to `out` behind a start code. The walk ends at a
// length of 0 or at a unit that would run past the end; units already
// appended stay.
void appendAnnexB(std::vector<uint8_t>& out, const uint8_t* data, size_t size);

}  // namespace lumaric
