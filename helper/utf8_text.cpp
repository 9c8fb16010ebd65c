#include "utf8_text.h"

#include <utf8proc.h>

namespace lumaric {

size_t graphemeCount(std::u32string_view scalars) {
  if (scalars.empty()) return 0;
  size_t count = 1;
  utf8proc_int32_t state = 0;
  for (size_t i = 1; i < scalars.size(); ++i)
    if (utf8proc_grapheme_break_stateful(utf8proc_int32_t(scalars[i - 1]), utf8proc_int32_t(scalars[i]), &state))
      ++count;
  return count;
}

std::u32string_view firstGraphemes(std::u32string_view scalars, size_t n) {
  if (n == 0) return {};
  size_t count = 1;
  utf8proc_int32_t state = 0;
  for (size_t i = 1; i < scalars.size(); ++i)
    if (utf8proc_grapheme_break_stateful(utf8proc_int32_t(scalars[i - 1]), utf8proc_int32_t(scalars[i]), &state) &&
        ++count > n)
      return scalars.substr(0, i);
  return scalars;
}

std::u32string toLower(std::u32string_view scalars) {
  std::u32string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) out.push_back(char32_t(utf8proc_tolower(utf8proc_int32_t(c))));
  return out;
}

}  // namespace lumaric
