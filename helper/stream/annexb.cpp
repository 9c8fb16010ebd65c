#include "stream/annexb.h"

namespace lumaric {

void appendAnnexB(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  size_t off = 0;
  while (size - off >= 4) {
    size_t len = (size_t(data[off]) << 24) | (size_t(data[off + 1]) << 16) | (size_t(data[off + 2]) << 8) |
                 size_t(data[off + 3]);
    off += 4;
    if (len == 0 || len > size - off) break;
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), data + off, data + off + len);
    off += len;
  }
}

}  // namespace lumaric
