#pragma once
// X text properties made into valid UTF-8: the encodings their types
// declare, compound text among them. Returns well-formed UTF-8 for any input.
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace lumaric {

// The encodings an X text property declares through its type.
enum class TextEncoding {
  Utf8,          // UTF8_STRING, and any type we do not know
  Latin1,        // STRING
  CompoundText,  // COMPOUND_TEXT (ISO 2022 based)
};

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
