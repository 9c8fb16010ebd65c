#pragma once
// BGRA grabs to I420 pictures of an output size, keeping the last picture so
// that the next grab is redone only where it changed.
//
// Scaled pictures are converted at source size and scaled with the filter
// of scaleI420, and a picture of the source size is only converted (libyuv).
// With setAreaFilter, scaled pictures whose ratio reduces to small terms on
// both axes (3:2, 2:1, 4:3, 3:1 and their inverses among them) are
// converted and scaled in one pass with the area filter of
// platform/area_convert instead.
//
// Each axis is cut into blocks (an even number of source pixels to an even
// number of output pixels) that no filter tap crosses, where the filter
// allows it: the area filter's period, or a ratio that repeats exactly in
// libyuv's fixed point. A changed rectangle is rounded out to whole blocks
// and those are converted and scaled alone, which gives the very bytes a
// conversion of the whole picture gives. An axis without such blocks is
// redone whole. A whole picture is done in bands of a few blocks' rows, so
// the converted rows are scaled while still in the cache.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/area_convert.h"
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

  // Whether scaled pictures of the area filter's ratios take the one pass
  // (off by default: on this machine's benchmark it cost more CPU than
  // libyuv's two passes once the source comes fresh from memory, and scored
  // lower luma against a Lanczos-scaled reference, being the softer filter).
  void setAreaFilter(bool on) {
    area_ = on;
    areaSizes_ = {};
  }
  // The area filter's SIMD kernels (the default where the build has them)
  // or its scalar ones; both give the same bytes.
  void setSimd(bool on) { simd_ = on; }

 private:
  // One axis: blocks of `srcStep` source to `dstStep` output pixels, or one
  // block of the whole axis.
  struct Axis {
    int src = 0, dst = 0;
    int srcStep = 0, dstStep = 0;
  };
  static Axis axis(int src, int dst, const area::Axis* filter);
  void convertBlock(const uint8_t* bgra, int stride, const PixelRect& src, const PixelRect& dst);
  void convertWhole(const uint8_t* bgra, int stride);

  std::shared_ptr<PixelBuffer> out_;
  Axis ax_, ay_;
  std::vector<uint8_t> scratch_;  // a block converted at source size
  // The area filter of the current sizes, when it takes them.
  std::array<int, 4> areaSizes_{};  // source and output width, source and output height
  std::optional<area::Axis> areaX_, areaY_;
  bool area_ = false;
  bool useArea_ = false;
  bool simd_ = area::haveSimd();
  area::Rows rows_;
  std::vector<PixelRect> redone_;
};

}  // namespace lumaric
