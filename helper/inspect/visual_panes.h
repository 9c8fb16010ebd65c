#pragma once
// Columns of a window found in its picture: vertical dividers in a small gray
// copy of the most recent frame.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/pixel_buffer.h"

namespace lumaric {

// Column bounds (x0, x1) as fractions of the width, left to right, x0 < x1.
using Columns = std::vector<std::pair<double, double>>;

// A gray picture: `w` x `h` levels, row after row, `w` bytes a row.
struct GrayFrame {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

inline constexpr int kGrayWidth = 360;

// The picture scaled to `width` pixels wide (height in proportion, truncated,
// at least 1) as luminance; nothing for an empty picture or width.
std::optional<GrayFrame> grayFrame(const PixelBuffer& pb, int width);

// Vertical dividers of the middle eight tenths of the rows: columns where at
// least 0.6 of those rows change by five levels or more between the
// neighbouring pixels. Dividers near the edges or within 0.03 of the last one
// are ignored; columns narrower than 0.12 are merged into a neighbour.
// Nothing for pictures 40 rows high or less, or with fewer than two columns.
std::optional<Columns> visualPanes(const GrayFrame& g);

}  // namespace lumaric
