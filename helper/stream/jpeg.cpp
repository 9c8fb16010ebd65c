#include "stream/jpeg.h"

#include <turbojpeg.h>

// jpeglib.h wants FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <cmath>

#include "platform/pixels.h"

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

namespace {

struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); }
void silent(j_common_ptr) {}

// One 4:2:0 picture through libjpeg's raw-data interface with optimised
// Huffman tables. Rows past a plane's end repeat its last row, and rows of a
// plane that is not whole blocks wide are copied into `pad` with the last
// sample repeated, as TurboJPEG fills out edge blocks. False on a libjpeg
// error; nothing in this frame needs unwinding when libjpeg jumps out.
bool compressRaw(jpeg_compress_struct* ci, ErrorJump* err, const PixelBuffer& pb, int quality, uint8_t* pad,
                 unsigned char** out, unsigned long* size) {
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(ci);
  jpeg_mem_dest(ci, out, size);
  ci->image_width = JDIMENSION(pb.width);
  ci->image_height = JDIMENSION(pb.height);
  ci->input_components = 3;
  ci->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(ci);
  jpeg_set_quality(ci, quality, TRUE);
  ci->dct_method = JDCT_FASTEST;  // TurboJPEG's default
  ci->raw_data_in = TRUE;
  ci->optimize_coding = TRUE;
  ci->comp_info[0].h_samp_factor = ci->comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) ci->comp_info[c].h_samp_factor = ci->comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(ci, TRUE);
  JSAMPROW rows[3][2 * DCTSIZE];
  JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
  for (int y = 0; y < pb.height; y += 2 * DCTSIZE) {
    uint8_t* p = pad;
    for (int c = 0; c < 3; ++c) {
      const int n = c ? DCTSIZE : 2 * DCTSIZE, y0 = c ? y / 2 : y;
      const int pw = c ? pb.chromaWidth() : pb.width, ph = c ? pb.chromaHeight() : pb.height;
      const int iw = int(ci->comp_info[c].width_in_blocks) * DCTSIZE;
      for (int k = 0; k < n; ++k) {
        uint8_t* row = pb.plane[c] + size_t(std::min(y0 + k, ph - 1)) * pb.stride[c];
        if (iw > pw) {
          std::memcpy(p, row, size_t(pw));
          std::memset(p + pw, row[pw - 1], size_t(iw - pw));
          row = p;
          p += iw;
        }
        rows[c][k] = row;
      }
    }
    jpeg_write_raw_data(ci, planes, 2 * DCTSIZE);
  }
  jpeg_finish_compress(ci);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> JpegEncoder::encodeOptimized(const PixelBuffer& in, int quality) {
  std::shared_ptr<PixelBuffer> converted;
  const PixelBuffer* pb = &in;
  if (in.format != PixelFormat::I420) {
    converted = bgraToI420(in.plane[0], in.stride[0], in.width, in.height);
    if (!converted) return std::nullopt;
    pb = converted.get();
  }
  // Room for the filled-out rows of one row of blocks of every plane.
  size_t blocksW = size_t(pb->width + 15) / 16 * 16;
  pad_.resize(blocksW * 2 * DCTSIZE + 2 * (blocksW / 2) * DCTSIZE);
  jpeg_compress_struct ci;
  std::memset(&ci, 0, sizeof ci);
  ErrorJump err;
  ci.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jumpOut;
  err.mgr.output_message = silent;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  bool ok = compressRaw(&ci, &err, *pb, quality, pad_.data(), &buf, &size);
  jpeg_destroy_compress(&ci);
  std::optional<std::vector<uint8_t>> result;
  if (ok && buf) result.emplace(buf, buf + size);
  std::free(buf);
  return result;
}

std::optional<std::vector<uint8_t>> JpegEncoder::encode(const PixelBuffer& pb, double quality, bool optimize) {
  if (pb.width <= 0 || pb.height <= 0) return std::nullopt;
  if (optimize) return encodeOptimized(pb, jpegQuality(quality));
  if (!tj_) return std::nullopt;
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
