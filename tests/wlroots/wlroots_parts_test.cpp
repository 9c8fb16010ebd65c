// Parts of the wlroots backend that need no compositor: the clipboard's MIME
// types for pasteboard items and back, and the uploaded keymap's spare key
// codes.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/wlroots/data_control.h"
#include "platform/wlroots/screencopy_stream.h"
#include "platform/wlroots/wayland_keymap.h"

namespace lumaric {
namespace {

TEST(WlrootsClipboard, ItemsToMimeTypesAndBack) {
  const std::string text = pbtype::kString;
  struct Case {
    const char* what;
    std::vector<PasteboardItem> items;
    MimeContent served;
    std::vector<PasteboardItem> readBack;  // as another client's selection
  } cases[] = {
      {"plain text gets its aliases",
       {{{{text, "hé"}}}},
       {{text, "hé"}, {"text/plain", "hé"}, {"UTF8_STRING", "hé"}, {"STRING", "hé"}, {"TEXT", "hé"}},
       {{{{text, "hé"}}}}},
      {"a paste is marked secret",
       {{{{text, "pw"}, {pbtype::kTransient, ""}}}},
       {{text, "pw"},
        {pbtype::kTransient, ""},
        {"text/plain", "pw"},
        {"UTF8_STRING", "pw"},
        {"STRING", "pw"},
        {"TEXT", "pw"},
        {"x-kde-passwordManagerHint", "secret"}},
       {{{{text, "pw"}, {pbtype::kTransient, ""}, {"x-kde-passwordManagerHint", "secret"}}}}},
      {"an item's own text/plain stays its own",
       {{{{text, "a"}, {"text/plain", "b"}}}},
       {{text, "a"}, {"text/plain", "b"}, {"UTF8_STRING", "a"}, {"STRING", "a"}, {"TEXT", "a"}},
       {{{{text, "a"}}}}},
      {"later items add the types the first lacks",
       {{{{"image/png", "P"}}}, {{{"image/png", "Q"}, {"text/html", "<b>"}}}},
       {{"image/png", "P"}, {"text/html", "<b>"}},
       {{{{"image/png", "P"}, {"text/html", "<b>"}}}}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MimeContent served = mimeContentFor(c.items);
    EXPECT_EQ(served, c.served);
    EXPECT_EQ(itemsForMime(served), c.readBack);
  }
  // Without the UTF-8 type the aliases are types of their own.
  EXPECT_EQ(itemsForMime({{"text/plain", "x"}}), (std::vector<PasteboardItem>{{{{"text/plain", "x"}}}}));
}

TEST(WlrootsKeymap, CharactersWithoutAKeyTakeSpareKeyCodes) {
  WaylandKeymap km;
  ASSERT_TRUE(km.ok());
  ASSERT_GE(km.spareCount(), 4u);
  bool changed = true;
  // Keys of the US layout stay where they are.
  auto q = km.place(XKB_KEY_q, {}, changed);
  ASSERT_TRUE(q);
  EXPECT_FALSE(changed);
  EXPECT_EQ(q->keycode, 24u);  // evdev Q
  auto Q = km.place(XKB_KEY_Q, {}, changed);
  ASSERT_TRUE(Q);
  EXPECT_TRUE(Q->shift);
  // é is no key of it: a spare key code, in a new keymap whose text holds it.
  const std::string before = km.text();
  auto e = km.place(XKB_KEY_eacute, {}, changed);
  ASSERT_TRUE(e);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(e->shift);
  EXPECT_NE(km.text(), before);
  EXPECT_EQ(km.index().find(XKB_KEY_eacute), (KeyStroke{e->keycode, false, false}));
  // Asked again: the same code, no new keymap.
  EXPECT_EQ(km.place(XKB_KEY_eacute, {}, changed)->keycode, e->keycode);
  EXPECT_FALSE(changed);
  // Once every spare code is lent, the one unused longest is taken over,
  // never one held down.
  std::vector<xkb_keycode_t> lent{e->keycode};
  for (size_t i = 1; i < km.spareCount(); ++i)
    lent.push_back(km.place(0x1000000 + 0x2600 + uint32_t(i), {}, changed)->keycode);
  auto next = km.place(0x1000000 + 0x2700, {e->keycode}, changed);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->keycode, lent[1]) << "é is held: the next oldest goes";
  EXPECT_TRUE(km.index().find(XKB_KEY_eacute).has_value());
}

TEST(WlrootsScreencopy, RegionDamageReadsBothCoordinateSpaces) {
  struct Case {
    const char* what;
    std::vector<PixelRect> told;
    PixelRect region;
    int bufW, bufH;
    std::vector<PixelRect> want;
  };
  const std::vector<Case> cases = {
      // wlroots: the entry of a window at (518, 33) changed at output (580, 326).
      {"output coordinates", {{580, 326, 360, 34}}, {518, 33, 484, 389}, 484, 389, {{62, 293, 360, 34}}},
      {"region coordinates", {{10, 20, 30, 40}}, {518, 33, 484, 389}, 484, 389, {{10, 20, 30, 40}}},
      {"the whole output", {{0, 0, 1280, 720}}, {518, 33, 484, 389}, 484, 389, {{0, 0, 484, 389}}},
      {"output scale 2", {{1100, 100, 20, 20}}, {500, 40, 100, 100}, 200, 200, {{100, 20, 20, 20}}},
      {"outside both readings", {{2000, 2000, 5, 5}}, {518, 33, 484, 389}, 484, 389, {}},
      {"nothing told", {}, {518, 33, 484, 389}, 484, 389, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(regionDamage(c.told, c.region, c.bufW, c.bufH), c.want) << c.what;
}

}  // namespace
}  // namespace lumaric
