#pragma once
// Text from outside the helper (window titles, property values) made into
// valid UTF-8. Every function here returns well-formed UTF-8 for any input:
// bytes that cannot be decoded become U+FFFD REPLACEMENT CHARACTER.
#include <string>
#include <string_view>

namespace lumaric {

// The encodings an X text property declares through its type.
enum class TextEncoding {
  Utf8,          // UTF8_STRING, and any type we do not know
  Latin1,        // STRING
  CompoundText,  // COMPOUND_TEXT (ISO 2022 based)
};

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

// X compound text to UTF-8. GL starts as ASCII and GR as the right half of
// ISO 8859-1; escape sequences designate the other ISO 8859 parts, JIS X 0201,
// GB 2312, JIS X 0208 and KS C 5601, and extended segments carry text in a
// named encoding (utf-8, iso8859-15, big5-0, ...). Direction marks are dropped;
// controls other than tab and newline, unknown sets and undecodable characters
// become U+FFFD.
std::string compoundTextToUtf8(std::string_view bytes);

// Dispatches on `encoding`.
std::string textToUtf8(TextEncoding encoding, std::string_view bytes);

}  // namespace lumaric
