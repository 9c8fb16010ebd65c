#pragma once
// Pixel conversion and scaling on libyuv. I420 here is full range with the
// JPEG (BT.601) matrix, which is what JFIF files and our H.264 stream declare.
#include "platform/pixel_buffer.h"

namespace lumaric {

// BGRA (X server byte order) to I420; an I420 buffer is returned as it is.
PixelBufferRef toI420(const PixelBufferRef& pb);

// BGRA rows to a new I420 buffer of the same size.
std::shared_ptr<PixelBuffer> bgraToI420(const uint8_t* bgra, int stride, int w, int h);

// `src` scaled into `dst` (both I420), box-filtered.
void scaleI420(const PixelBuffer& src, PixelBuffer& dst);

}  // namespace lumaric
