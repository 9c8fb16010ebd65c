#include "frame_record.h"

#include <cmath>

namespace lumaric {

uint16_t u16(double v) {
  if (std::isnan(v) || v >= 65535.0) return 65535;
  if (v < 0) return 0;
  return uint16_t(v);
}

std::vector<uint8_t> buildRecord(uint8_t kind, const uint8_t* data, size_t size, double w, double h, const Rect& rect) {
  std::vector<uint8_t> rec;
  rec.reserve(kFrameHeaderSize + size);
  uint32_t len = uint32_t(size);
  rec.push_back(uint8_t(len >> 24));
  rec.push_back(uint8_t(len >> 16));
  rec.push_back(uint8_t(len >> 8));
  rec.push_back(uint8_t(len));
  rec.push_back(kind);
  for (double f : {w, h, rect.x * 65535, rect.y * 65535, rect.width * 65535, rect.height * 65535}) {
    uint16_t u = u16(f);
    rec.push_back(uint8_t(u >> 8));
    rec.push_back(uint8_t(u));
  }
  if (size) rec.insert(rec.end(), data, data + size);
  return rec;
}

std::string eventLine(std::string_view tag, std::string_view payload) {
  std::string s;
  s.reserve(tag.size() + payload.size() + 2);
  s.push_back('@');
  s.append(tag);
  s.push_back(' ');
  s.append(payload);
  return s;
}

}  // namespace lumaric
