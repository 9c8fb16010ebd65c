#include "platform/frame_converter.h"

#include <libyuv.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace lumaric {
namespace {

// Rows of source pixels a band of a whole conversion holds at least.
constexpr int kBandRows = 64;
// Changed rectangles handled one by one at most; more count as a whole picture.
constexpr size_t kMaxRects = 64;
// Above this share of the output area a whole (banded) conversion is cheaper.
constexpr double kWholeShare = 0.5;

struct BlockRect {  // in blocks
  int x0, y0, x1, y1;
  bool overlaps(const BlockRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

}  // namespace

FrameConverter::Axis FrameConverter::axis(int src, int dst, const area::Axis* filter) {
  Axis a{src, dst, src, dst};
  if (filter) {
    // The area filter's pattern repeats every p source to q output pixels;
    // chroma needs an even number of output pixels.
    int k = filter->q % 2 ? 2 : 1;
    if (k * filter->p < src) {
      a.srcStep = k * filter->p;
      a.dstStep = k * filter->q;
    }
    return a;
  }
  if (src == dst) {
    // No scaling: the conversion alone, whose chroma comes from pixel pairs.
    a.srcStep = a.dstStep = std::min(src, 2);
    return a;
  }
  // libyuv steps through the source by (src << 16) / dst in fixed point and
  // starts at 0 (box) or half a step less half a pixel (bilinear); when the
  // reduced ratio p:q makes that step exact, output pixel q x k sits at
  // source pixel p x k whatever the picture's size, and no tap reaches past
  // the next such pixel when shrinking. Chroma has half the pixels, hence
  // blocks of 2p to 2q.
  if (dst > src || src % 2 || dst % 2) return a;
  int g = std::gcd(src, dst);
  int p = src / g, q = dst / g;
  if ((int64_t(p) << 16) % q != 0 || 2 * p >= src) return a;
  a.srcStep = 2 * p;
  a.dstStep = 2 * q;
  return a;
}

const PixelBuffer* FrameConverter::update(const uint8_t* bgra, int stride, int srcW, int srcH, int outW, int outH,
                                          const std::vector<PixelRect>* changed) {
  redone_.clear();
  if (srcW <= 0 || srcH <= 0 || outW <= 0 || outH <= 0) return nullptr;
  bool whole = !changed || !out_ || out_->width != outW || out_->height != outH || ax_.src != srcW || ay_.src != srcH ||
               changed->size() > kMaxRects;
  if (!out_ || out_->width != outW || out_->height != outH) out_ = PixelBuffer::makeI420(outW, outH);
  if (areaSizes_ != std::array{srcW, outW, srcH, outH}) {
    areaSizes_ = {srcW, outW, srcH, outH};
    areaX_ = area::Axis::make(srcW, outW);
    areaY_ = area::Axis::make(srcH, outH);
    useArea_ = area_ && areaX_ && areaY_ && area::fits(*areaX_, *areaY_) && (srcW != outW || srcH != outH);
  }
  ax_ = axis(srcW, outW, useArea_ ? &*areaX_ : nullptr);
  ay_ = axis(srcH, outH, useArea_ ? &*areaY_ : nullptr);
  if (whole) {
    convertWhole(bgra, stride);
    return out_.get();
  }
  // Changed rectangles rounded out to whole blocks, overlapping ones merged.
  std::vector<BlockRect> blocks;
  for (const PixelRect& r : *changed) {
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.width, srcW), y1 = std::min(r.y + r.height, srcH);
    if (x1 <= x0 || y1 <= y0) continue;
    BlockRect b{x0 / ax_.srcStep, y0 / ay_.srcStep, (x1 + ax_.srcStep - 1) / ax_.srcStep,
                (y1 + ay_.srcStep - 1) / ay_.srcStep};
    for (size_t i = 0; i < blocks.size();) {
      if (blocks[i].overlaps(b)) {
        b = {std::min(b.x0, blocks[i].x0), std::min(b.y0, blocks[i].y0), std::max(b.x1, blocks[i].x1),
             std::max(b.y1, blocks[i].y1)};
        blocks.erase(blocks.begin() + long(i));
        i = 0;  // the grown rectangle may overlap earlier ones
      } else {
        ++i;
      }
    }
    blocks.push_back(b);
  }
  auto toSrc = [](const Axis& a, int b0, int b1) { return std::pair{b0 * a.srcStep, std::min(b1 * a.srcStep, a.src)}; };
  auto toDst = [](const Axis& a, int b0, int b1) { return std::pair{b0 * a.dstStep, std::min(b1 * a.dstStep, a.dst)}; };
  double area = 0;
  for (const auto& b : blocks) {
    auto [dx0, dx1] = toDst(ax_, b.x0, b.x1);
    auto [dy0, dy1] = toDst(ay_, b.y0, b.y1);
    area += double(dx1 - dx0) * (dy1 - dy0);
  }
  if (area > kWholeShare * outW * outH) {
    convertWhole(bgra, stride);
    return out_.get();
  }
  for (const auto& b : blocks) {
    auto [sx0, sx1] = toSrc(ax_, b.x0, b.x1);
    auto [sy0, sy1] = toSrc(ay_, b.y0, b.y1);
    auto [dx0, dx1] = toDst(ax_, b.x0, b.x1);
    auto [dy0, dy1] = toDst(ay_, b.y0, b.y1);
    convertBlock(bgra, stride, {sx0, sy0, sx1 - sx0, sy1 - sy0}, {dx0, dy0, dx1 - dx0, dy1 - dy0});
  }
  return out_.get();
}

void FrameConverter::convertWhole(const uint8_t* bgra, int stride) {
  // Bands of whole block rows across the full width.
  int rows = ay_.srcStep == ay_.src ? ay_.src : std::max(1, kBandRows / ay_.srcStep) * ay_.srcStep;
  int perBand = ay_.srcStep == ay_.src ? ay_.dst : rows / ay_.srcStep * ay_.dstStep;
  for (int sy = 0, dy = 0; sy < ay_.src; sy += rows, dy += perBand) {
    int sh = std::min(rows, ay_.src - sy), dh = std::min(perBand, ay_.dst - dy);
    convertBlock(bgra, stride, {0, sy, ax_.src, sh}, {0, dy, ax_.dst, dh});
  }
}

void FrameConverter::convertBlock(const uint8_t* bgra, int stride, const PixelRect& s, const PixelRect& d) {
  PixelBuffer& o = *out_;
  uint8_t* oy = o.plane[0] + size_t(d.y) * o.stride[0] + d.x;
  uint8_t* ou = o.plane[1] + size_t(d.y / 2) * o.stride[1] + d.x / 2;
  uint8_t* ov = o.plane[2] + size_t(d.y / 2) * o.stride[2] + d.x / 2;
  const uint8_t* in = bgra + size_t(s.y) * stride + size_t(s.x) * 4;
  redone_.push_back(d);
  if (useArea_) {
    area::convert(bgra, stride, *areaX_, *areaY_, d.x, d.y, d.x + d.width, d.y + d.height, o, rows_, simd_);
    return;
  }
  if (s.width == d.width && s.height == d.height) {
    libyuv::ARGBToJ420(in, stride, oy, o.stride[0], ou, o.stride[1], ov, o.stride[2], s.width, s.height);
    return;
  }
  int cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
  size_t need = size_t(s.width) * s.height + 2 * size_t(cw) * ch;
  if (scratch_.size() < need) scratch_.resize(need);
  uint8_t* sy = scratch_.data();
  uint8_t* su = sy + size_t(s.width) * s.height;
  uint8_t* sv = su + size_t(cw) * ch;
  libyuv::ARGBToJ420(in, stride, sy, s.width, su, cw, sv, cw, s.width, s.height);
  libyuv::I420Scale(sy, s.width, su, cw, sv, cw, s.width, s.height, oy, o.stride[0], ou, o.stride[1], ov, o.stride[2],
                    d.width, d.height, libyuv::kFilterBox);
}

}  // namespace lumaric
