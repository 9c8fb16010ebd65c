#include "platform/text_encoding.h"

#include <cctype>
#include <cstdint>

namespace lumaric {

namespace {
constexpr char32_t kReplacementScalar = 0xFFFD;

// Length of a well-formed sequence starting with `lead`, 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The range allowed for the second byte after `lead` (Table 3-7 of the Unicode standard).
bool secondByteOk(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}
}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int len = sequenceLength(lead);
    if (len == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (len == 0) {
      out.push_back(kReplacementScalar);
      ++i;
      continue;
    }
    char32_t c = lead & (0xFF >> (len + 1));
    size_t k = 1;
    for (; k < size_t(len); ++k) {
      if (i + k >= text.size()) break;
      auto b = static_cast<unsigned char>(text[i + k]);
      bool ok = k == 1 ? secondByteOk(lead, b) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      c = (c << 6) | (b & 0x3F);
    }
    if (k == size_t(len)) {
      out.push_back(c);
    } else {
      out.push_back(kReplacementScalar);  // the bytes read so far are one maximal subpart
    }
    i += k;
  }
  return out;
}

std::string encodeUtf8(std::u32string_view scalars) {
  std::string out;
  for (char32_t c : scalars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementScalar;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string sanitizeUtf8(std::string_view s) { return encodeUtf8(decodeUtf8(s)); }

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char ch : s) {
    if (ch < 0x80) {
      out.push_back(char(ch));
    } else {
      out.push_back(char(0xC0 | (ch >> 6)));
      out.push_back(char(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

}  // namespace lumaric
