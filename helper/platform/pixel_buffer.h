#pragma once
// A reference-counted picture handed from capture to the encoders. Captured
// frames are planar 4:2:0 (I420, full range: Y, U and V as the X server's RGB
// converted with the JPEG/JFIF matrix); synthetic frames may be BGRA.
#include <cstdint>
#include <memory>
#include <vector>

namespace lumaric {

enum class PixelFormat { I420, BGRA };

struct PixelBuffer {
  PixelFormat format = PixelFormat::I420;
  int width = 0, height = 0;
  // I420: plane 0 is Y (stride[0] >= width), planes 1 and 2 are U and V at
  // half size rounded up. BGRA: plane 0 only, 4 bytes a pixel.
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  std::vector<uint8_t> storage;

  static std::shared_ptr<PixelBuffer> makeI420(int w, int h);
  static std::shared_ptr<PixelBuffer> makeBGRA(int w, int h);
  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }
};

using PixelBufferRef = std::shared_ptr<const PixelBuffer>;

inline std::shared_ptr<PixelBuffer> PixelBuffer::makeI420(int w, int h) {
  auto pb = std::make_shared<PixelBuffer>();
  if (w <= 0 || h <= 0) return nullptr;
  pb->format = PixelFormat::I420;
  pb->width = w;
  pb->height = h;
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  pb->storage.resize(size_t(w) * h + 2 * size_t(cw) * ch);
  pb->plane[0] = pb->storage.data();
  pb->plane[1] = pb->plane[0] + size_t(w) * h;
  pb->plane[2] = pb->plane[1] + size_t(cw) * ch;
  pb->stride[0] = w;
  pb->stride[1] = pb->stride[2] = cw;
  return pb;
}

inline std::shared_ptr<PixelBuffer> PixelBuffer::makeBGRA(int w, int h) {
  auto pb = std::make_shared<PixelBuffer>();
  if (w <= 0 || h <= 0) return nullptr;
  pb->format = PixelFormat::BGRA;
  pb->width = w;
  pb->height = h;
  pb->storage.resize(size_t(w) * h * 4);
  pb->plane[0] = pb->storage.data();
  pb->stride[0] = w * 4;
  return pb;
}

}  // namespace lumaric
