#include "platform/pixels.h"

#include <libyuv.h>

namespace lumaric {

std::shared_ptr<PixelBuffer> bgraToI420(const uint8_t* bgra, int stride, int w, int h) {
  auto out = PixelBuffer::makeI420(w, h);
  if (!out) return nullptr;
  libyuv::ARGBToJ420(bgra, stride, out->plane[0], out->stride[0], out->plane[1], out->stride[1], out->plane[2],
                     out->stride[2], w, h);
  return out;
}

PixelBufferRef toI420(const PixelBufferRef& pb) {
  if (!pb || pb->format == PixelFormat::I420) return pb;
  return bgraToI420(pb->plane[0], pb->stride[0], pb->width, pb->height);
}

void scaleI420(const PixelBuffer& s, PixelBuffer& d) {
  libyuv::I420Scale(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2], s.stride[2], s.width, s.height,
                    d.plane[0], d.stride[0], d.plane[1], d.stride[1], d.plane[2], d.stride[2], d.width, d.height,
                    libyuv::kFilterBox);
}

}  // namespace lumaric
