// Decoding of outside text to valid UTF-8: UTF-8 repair, Latin-1, compound text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/x11/x11_text_encoding.h"

namespace lumaric {
namespace {

#define FFFD "\xEF\xBF\xBD"

struct Case {
  const char* what;
  std::string in;
  std::string want;
};

// The result must also be something the JSON writer accepts as it is.
void expectValid(const std::string& s, const char* what) { EXPECT_NO_THROW((void)nlohmann::json(s).dump()) << what; }

TEST(TextEncoding, Utf8IsRepairedOneReplacementPerMaximalSubpart) {
  const Case cases[] = {
      {"ascii", "plain title", "plain title"},
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"truncated at the end", "ab\xE2\x82", "ab" FFFD},
      {"truncated two-byte at the end", "x\xC3", "x" FFFD},
      {"truncated before ascii", "\xE2\x82x", FFFD "x"},
      {"truncated four-byte before another", "\xF0\x9F\x98\xF0\x9F\x98\x80", FFFD "\xF0\x9F\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" FFFD "b"},
      {"overlong two-byte", "\xC0\xAF", FFFD FFFD},
      {"overlong three-byte", "\xE0\x80\xAF", FFFD FFFD FFFD},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},
      {"high surrogate", "\xED\xA0\x80", FFFD FFFD FFFD},
      {"low surrogate", "\xED\xBF\xBF!", FFFD FFFD FFFD "!"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
      {"F5 and FF", "\xF5\xFF", FFFD FFFD},
      {"Latin-1 e-acute taken as UTF-8", "caf\xE9", "caf" FFFD},
      {"Latin-1 e-acute before ascii", "caf\xE9s", "caf" FFFD "s"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string got = sanitizeUtf8(c.in);
    EXPECT_EQ(got, c.want) << c.what;
    expectValid(got, c.what);
    EXPECT_EQ(textToUtf8(TextEncoding::Utf8, c.in), c.want) << c.what;
  }
}

TEST(TextEncoding, Latin1BytesAreTheirOwnCodePoints) {
  const Case cases[] = {
      {"ascii", "Editor", "Editor"},
      {"e-acute", "caf\xE9", "caf\xC3\xA9"},
      {"no-break space and y-diaeresis", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"C1 control", "\x85", "\xC2\x85"},
      {"bytes that look like UTF-8", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latin1ToUtf8(c.in), c.want) << c.what;
    EXPECT_EQ(textToUtf8(TextEncoding::Latin1, c.in), c.want) << c.what;
  }
}

TEST(TextEncoding, CompoundTextAsXlibWritesIt) {
  // The byte strings are what Xutf8TextListToTextProperty(XCompoundTextStyle)
  // produces for the expected text.
  const Case cases[] = {
      {"ascii", "hello", "hello"},
      {"Latin-1 right half", "caf\xE9", "caf\xC3\xA9"},
      {"JIS X 0208 in GL, then ASCII", "\x1B$(BF|K\\\x1B(B ok", "\xE6\x97\xA5\xE6\x9C\xAC ok"},
      {"Greek (ISO 8859-7)", "\x1B-F\xE1\xE2", "\xCE\xB1\xCE\xB2"},
      {"Cyrillic (ISO 8859-5)", "\x1B-L\xBF\xE0\xD8\xD2\xD5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"JIS X 0201 katakana in GR", "\x1B)I\xB1", "\xEF\xBD\xB1"},
      {"ISO 8859-15 euro sign", "\x1B-b\xA4uro",
       "\xE2\x82\xAC"
       "uro"},
      {"GB 2312 then JIS X 0208", "\x1B$(ADc\x1B$(B9%", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"KS C 5601", "\x1B$(CGQ", "\xED\x95\x9C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compoundTextToUtf8(c.in), c.want) << c.what;
    EXPECT_EQ(textToUtf8(TextEncoding::CompoundText, c.in), c.want) << c.what;
  }
}

TEST(TextEncoding, CompoundTextSetsSegmentsAndBadBytes) {
  const Case cases[] = {
      {"GR set leaves GL ASCII", "\x1B$)A\xC4\xE3 ok", "\xE4\xBD\xA0 ok"},
      {"back to Latin-1 in GR", "\x1B-F\xE1\x1B-A\xE9", "\xCE\xB1\xC3\xA9"},
      {"JIS X 0201 roman", "\x1B(J\\~", "\xC2\xA5\xE2\x80\xBE"},
      {"extended segment in UTF-8",
       "a\x1B%/1\x80\x89utf-8\x02\xE2\x82\xAC"
       "b",
       "a\xE2\x82\xAC"
       "b"},
      {"extended segment in ISO 8859-15", "\x1B%/1\x80\x8Ciso8859-15\x02\xA4", "\xE2\x82\xAC"},
      {"UTF-8 mode", "\x1B%G\xE2\x82\xAC\x1B%@x",
       "\xE2\x82\xAC"
       "x"},
      {"bad byte in UTF-8 mode", "\x1B%G\xE9\x1B%@", FFFD},
      {"direction marks dropped",
       "\x9B"
       "1]abc\x9B]",
       "abc"},
      {"tab and newline kept", "a\tb\nc", "a\tb\nc"},
      {"other controls",
       "a\x01"
       "b\x85"
       "c",
       "a" FFFD "b" FFFD "c"},
      {"unknown double-byte set", "\x1B$)Z\xA1\xA1x", FFFD "x"},
      {"unknown escape", "\x1B~x", FFFD "x"},
      {"escape cut short", "ab\x1B", "ab" FFFD},
      {"escape cut after intermediate", "ab\x1B$(", "ab" FFFD},
      {"double-byte character cut short", "\x1B$)B\xC6", FFFD},
      {"double-byte with bad second byte", "\x1B$)B\xC6x", FFFD "x"},
      {"character missing from its set", "\x1B-C\xA5", FFFD},  // a hole in ISO 8859-3
      {"extended segment cut short", "\x1B%/1\x80\x89utf", FFFD},
      {"extended segment without name end",
       "\x1B%/1\x80\x83"
       "abc",
       FFFD},
      {"extended segment in an unknown encoding", "\x1B%/1\x80\x86nope\x02x", FFFD},
  };
  for (const auto& c : cases) {
    std::string got = compoundTextToUtf8(c.in);
    EXPECT_EQ(got, c.want) << c.what;
    expectValid(got, c.what);
  }
}

}  // namespace
}  // namespace lumaric
