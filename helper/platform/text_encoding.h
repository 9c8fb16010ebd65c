#pragma once
// Text from outside the helper (window titles, property values) made into
// valid UTF-8. Every function here returns well-formed UTF-8 for any input:
// bytes that cannot be decoded become U+FFFD REPLACEMENT CHARACTER.
#include <string>
#include <string_view>

namespace lumaric {

// The scalars of UTF-8 `text`; each ill-formed part (a maximal subpart of a
// sequence, as Unicode recommends) becomes one U+FFFD.
std::u32string decodeUtf8(std::string_view text);

// UTF-8 of scalars (surrogates and values above U+10FFFF become U+FFFD).
std::string encodeUtf8(std::u32string_view scalars);

// `bytes` with every ill-formed UTF-8 sequence replaced by one U+FFFD per
// maximal subpart (the Unicode recommendation: a truncated sequence is one
// replacement, an overlong form or a surrogate one per byte).
std::string sanitizeUtf8(std::string_view bytes);

// ISO 8859-1 to UTF-8: each byte is the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace lumaric
