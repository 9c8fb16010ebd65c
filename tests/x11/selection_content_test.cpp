// The translation between pasteboard items and selection targets, without
// an X server.
#include "platform/x11/x11_selection_content.h"

#include <gtest/gtest.h>

namespace lumaric {
namespace {

TEST(SelectionContent, Latin1ForTheStringTarget) {
  struct Case {
    std::string utf8, latin1;
    bool valid;
  } cases[] = {
      {"plain ascii\n\t", "plain ascii\n\t", true},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "Gr\xfc\xdf"
       "e",
       true},                                          // Grüße
      {"\xc3\xbf", "\xff", true},                      // ÿ, the last one Latin-1 holds
      {"\xc4\x80", "?", true},                         // Ā, the first one it does not
      {"\xe2\x9c\x93 \xf0\x9f\x98\x80", "? ?", true},  // one '?' per character, not per byte
      {"a\xff"
       "b",
       "a?b", false},                  // a stray byte
      {"\xc0\xaf", "??", false},       // an overlong '/'
      {"\xed\xa0\x80", "???", false},  // a UTF-16 surrogate
      {"\xe2\x9c", "??", false},       // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
    EXPECT_EQ(isValidUtf8(c.utf8), c.valid) << c.utf8;
  }
}

std::vector<std::string> names(const SelectionContent& content) {
  std::vector<std::string> out;
  for (const SelectionTarget& t : content) out.push_back(t.name);
  return out;
}

TEST(SelectionContent, APasteOffersTheTextTargetsTheMarkerAndTheHint) {
  PasteboardItem paste{{{pbtype::kString, "\xe2\x9c\x93"}, {pbtype::kTransient, ""}}};
  SelectionContent c = contentFor({paste});
  EXPECT_EQ(names(c), (std::vector<std::string>{pbtype::kString, "UTF8_STRING", "text/plain", "TEXT", "STRING",
                                                pbtype::kTransient, kPasswordManagerHint}));
  for (const SelectionTarget& t : c) {
    if (t.name == "STRING")
      EXPECT_EQ(t.bytes, "?");
    else if (t.name == kPasswordManagerHint)
      EXPECT_EQ(t.bytes, "secret");
    else if (t.name == pbtype::kTransient)
      EXPECT_EQ(t.bytes, "");
    else
      EXPECT_EQ(t.bytes, "\xe2\x9c\x93") << t.name;
  }
  EXPECT_EQ(c[3].type, "UTF8_STRING") << "TEXT answers as UTF8_STRING";
}

TEST(SelectionContent, SavedTargetsComeBackAsTheyWere) {
  // What another owner offered: its own text targets win over derived ones,
  // meta targets are dropped, nothing is added without the transient type.
  PasteboardItem saved{{{"image/png", std::string("\x89PNG\0\1", 6)},
                        {"TARGETS", "junk"},
                        {pbtype::kString, "new"},
                        {"STRING", "old latin-1 \xe9"},
                        {"x-special/gnome-copied-files", "copy\nfile:///a"}}};
  SelectionContent c = contentFor({saved});
  EXPECT_EQ(names(c), (std::vector<std::string>{"image/png", pbtype::kString, "UTF8_STRING", "text/plain", "TEXT",
                                                "STRING", "x-special/gnome-copied-files"}));
  EXPECT_EQ(c[0].bytes, std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(c[5].bytes, "old latin-1 \xe9");
  EXPECT_EQ(c[4].type, "UTF8_STRING");
  // Read back, one item with the targets as types.
  auto items = itemsFor(c);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data.size(), c.size());
  EXPECT_TRUE(itemsFor({}).empty());
  // Later items only add what the first lacks.
  SelectionContent two = contentFor({PasteboardItem{{{"a/b", "1"}}}, PasteboardItem{{{"a/b", "2"}, {"c/d", "3"}}}});
  EXPECT_EQ(two, (SelectionContent{{"a/b", "a/b", "1"}, {"c/d", "c/d", "3"}}));
}

TEST(SelectionContent, MetaTargets) {
  for (const char* meta : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                           "INSERT_PROPERTY", "PIXMAP", "CLIENT_WINDOW"})
    EXPECT_TRUE(isMetaTarget(meta)) << meta;
  for (const char* data : {"UTF8_STRING", "STRING", "TEXT", "image/png", "text/uri-list", kPasswordManagerHint})
    EXPECT_FALSE(isMetaTarget(data)) << data;
}

}  // namespace
}  // namespace lumaric
