// The clipboard contents as a keeper or restore guard receives them over its
// channel: every target's name, property type and bytes come back exactly,
// and a frame that is cut short, too long or absurd is no content.
#include <gtest/gtest.h>

#include "platform/x11/x11_clipboard_keeper.h"

namespace lumaric {
namespace {

SelectionContent sample() {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary.push_back(char(i * 7));
  return {{"UTF8_STRING", "UTF8_STRING", "Grüße ✓"},
          {"image/png", "image/png", binary},
          {"x-kde-passwordManagerHint", "x-kde-passwordManagerHint", ""},
          {"text/uri-list", "STRING", std::string("a\0b", 3)}};
}

TEST(ClipboardKeeperFrame, ContentsComeBackExactly) {
  for (const SelectionContent& content : {SelectionContent{}, sample()}) {
    guard::FrameWriter w;
    putContent(w, content);
    guard::FrameReader r(w.data());
    EXPECT_EQ(takeContent(r), content);
  }
}

TEST(ClipboardKeeperFrame, AFrameThatIsNotContentsIsNothing) {
  guard::FrameWriter w;
  putContent(w, sample());
  const std::string& whole = w.data();
  struct Case {
    const char* label;
    std::string frame;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut in the count", whole.substr(0, 3)},
      {"cut in the last target's bytes", whole.substr(0, whole.size() - 1)},
      {"bytes left over", whole + "x"},
      {"more targets than a clipboard has", guard::FrameWriter().u32(1u << 30).data()},
  };
  for (const Case& c : cases) {
    guard::FrameReader r(c.frame);
    EXPECT_FALSE(takeContent(r)) << c.label;
  }
}

}  // namespace
}  // namespace lumaric
