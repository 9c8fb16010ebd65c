#include "stream/jpeg.h"

#include <turbojpeg.h>

#include <cmath>

namespace lumaric {

int jpegQuality(double q) {
  if (std::isnan(q)) return 60;
  double v = std::round(q * 100);
  if (v < 1) return 1;
  if (v > 100) return 100;
  return int(v);
}

JpegEncoder::JpegEncoder() : tj_(tjInitCompress()) {}
JpegEncoder::~JpegEncoder() {
  if (tj_) tjDestroy(tj_);
}

std::optional<std::vector<uint8_t>> JpegEncoder::encode(const PixelBuffer& pb, double quality) {
  if (!tj_ || pb.width <= 0 || pb.height <= 0) return std::nullopt;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int q = jpegQuality(quality);
  int rc;
  if (pb.format == PixelFormat::I420) {
    const unsigned char* planes[3] = {pb.plane[0], pb.plane[1], pb.plane[2]};
    int strides[3] = {pb.stride[0], pb.stride[1], pb.stride[2]};
    rc = tjCompressFromYUVPlanes(tj_, planes, pb.width, strides, pb.height, TJSAMP_420, &buf, &size, q, 0);
  } else {
    rc = tjCompress2(tj_, pb.plane[0], pb.width, pb.stride[0], pb.height, TJPF_BGRX, &buf, &size, TJSAMP_420, q, 0);
  }
  std::optional<std::vector<uint8_t>> result;
  if (rc == 0 && buf) result.emplace(buf, buf + size);
  if (buf) tjFree(buf);
  return result;
}

}  // namespace lumaric
