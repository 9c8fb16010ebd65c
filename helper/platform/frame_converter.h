#pragma once
// BGRA grabs to I420 pictures of an output size (converted, then scaled with
// the filter of scaleI420), keeping the last picture so that the next grab is
// redone only where it changed.
//
// Each axis whose scale ratio repeats exactly in libyuv's fixed point is cut
// into blocks (an even number of source pixels to an even number of output
// pixels) that no filter tap crosses; a changed rectangle is rounded out to
// whole blocks and those are converted and scaled alone, which gives the very
// bytes a conversion of the whole picture gives. An axis without such blocks
// is redone whole. A whole picture is done in bands of a few blocks' rows, so
// the converted rows are scaled while still in the cache.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pixel_buffer.h"

namespace lumaric {

// Pixels, origin at the top left.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

class FrameConverter {
 public:
  // Brings the kept picture (outW x outH) up to date with `bgra` (srcW x srcH
  // pixels, `stride` bytes a row). `changed` lists the source pixels that
  // differ from the source of the previous call; nullptr means all of them.
  // A new source or output size redoes the whole picture. Returns the kept
  // picture, valid until the next call; nullptr for an empty size.
  const PixelBuffer* update(const uint8_t* bgra, int stride, int srcW, int srcH, int outW, int outH,
                            const std::vector<PixelRect>* changed);

  // Output rectangles the last update redid (whole bands count as one each).
  const std::vector<PixelRect>& redone() const { return redone_; }

  // Forgets the kept picture: the next update redoes everything.
  void reset() { out_.reset(); }

 private:
  // One axis: blocks of `srcStep` source to `dstStep` output pixels, or one
  // block of the whole axis.
  struct Axis {
    int src = 0, dst = 0;
    int srcStep = 0, dstStep = 0;
  };
  static Axis axis(int src, int dst);
  void convertBlock(const uint8_t* bgra, int stride, const PixelRect& src, const PixelRect& dst);
  void convertWhole(const uint8_t* bgra, int stride);

  std::shared_ptr<PixelBuffer> out_;
  Axis ax_, ay_;
  std::vector<uint8_t> scratch_;  // a block converted at source size
  std::vector<PixelRect> redone_;
};

}  // namespace lumaric
