#pragma once
// JPEG files from pixel buffers with libjpeg-turbo (4:2:0, JFIF full range):
// through TurboJPEG with the standard Huffman tables (the fast path), or
// through the libjpeg API with tables optimised for the picture (two passes
// over the coefficients: about a fifth fewer bytes for more time, the choice
// where the link, not the CPU, is short). Both quantise alike, so a picture
// decodes to the same pixels either way.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pixel_buffer.h"

namespace lumaric {

// A quality of 0..1 (as the session stores it) on libjpeg's 1..100 scale:
// q x 100 rounded, bounded to 1..100; a value that is not a number gives 60.
int jpegQuality(double q);

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The JPEG file of the whole buffer; nothing on failure. Not thread-safe.
  std::optional<std::vector<uint8_t>> encode(const PixelBuffer& pb, double quality, bool optimize = false);

 private:
  std::optional<std::vector<uint8_t>> encodeOptimized(const PixelBuffer& pb, int quality);

  void* tj_ = nullptr;
  std::vector<uint8_t> pad_;  // edge blocks filled out, for sizes that are not whole blocks
};

}  // namespace lumaric
