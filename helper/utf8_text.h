#pragma once
// UTF-8 text as Unicode scalars and user-perceived characters.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace lumaric {

// Number of grapheme clusters (extended, as utf8proc splits them).
size_t graphemeCount(std::u32string_view scalars);

// The first `n` grapheme clusters of the scalars (all of them when fewer).
std::u32string_view firstGraphemes(std::u32string_view scalars, size_t n);

// Simple lower-case mapping of every scalar.
std::u32string toLower(std::u32string_view scalars);

// UTF-16 code units of one scalar: 2 outside the Basic Multilingual Plane, else 1.
inline int utf16Units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace lumaric
