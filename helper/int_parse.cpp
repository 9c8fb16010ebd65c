#include "int_parse.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace lumaric {
namespace {

// Magnitude and sign of a strictly formed decimal; none on any stray character
// or on overflow beyond `limit`.
std::optional<std::pair<bool, uint64_t>> parseMagnitude(std::string_view s, bool allowMinus, uint64_t limit) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || (allowMinus && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return std::make_pair(negative, v);
}

template <class T>
std::optional<T> parseSigned(std::string_view s) {
  // Negative values may reach one more than the positive maximum.
  uint64_t maxPos = uint64_t(std::numeric_limits<T>::max());
  auto r = parseMagnitude(s, true, maxPos + 1);
  if (!r) return std::nullopt;
  auto [neg, mag] = *r;
  if (!neg) {
    if (mag > maxPos) return std::nullopt;
    return T(mag);
  }
  if (mag == maxPos + 1) return std::numeric_limits<T>::min();
  return T(-int64_t(mag));
}

}  // namespace

std::optional<uint32_t> parseU32(std::string_view s) {
  auto r = parseMagnitude(s, false, std::numeric_limits<uint32_t>::max());
  if (!r) return std::nullopt;
  return uint32_t(r->second);
}

std::optional<int32_t> parseI32(std::string_view s) { return parseSigned<int32_t>(s); }
std::optional<int64_t> parseI64(std::string_view s) { return parseSigned<int64_t>(s); }

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

}  // namespace lumaric
