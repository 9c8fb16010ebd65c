// The keymap index, the US key symbols of W3C key codes and the wheel
// arithmetic, on keymaps compiled from the xkeyboard-config data (no server).
#include <gtest/gtest.h>

#include <cstdlib>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/key_names.h"
#include "platform/linux/keymap.h"
#include "platform/linux/wheel.h"

using namespace lumaric;

namespace {

// evdev key codes of the keys named.
constexpr xkb_keycode_t kAB01 = 52, kAD06 = 29, kAD01 = 24, kAE01 = 10, kAE08 = 17, kLSGT = 94, kTLDE = 49;

class Keymap {
 public:
  explicit Keymap(const char* layout) {
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    km_ = xkb_keymap_new_from_names(ctx_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~Keymap() {
    xkb_keymap_unref(km_);
    xkb_context_unref(ctx_);
  }
  xkb_keymap* get() const { return km_; }
  xkb_mod_mask_t mask(const char* mod) const { return 1u << xkb_keymap_mod_get_index(km_, mod); }

 private:
  xkb_context* ctx_;
  xkb_keymap* km_;
};

struct SymCase {
  const char* layout;
  xkb_keysym_t sym;
  KeyStroke want;
};

TEST(KeymapIndex, FindsEachSymbolOnTheKeyAndLevelOfTheLayout) {
  const SymCase cases[] = {
      {"us", XKB_KEY_z, {kAB01, false, false}},
      {"de", XKB_KEY_z, {kAD06, false, false}},  // QWERTZ: z where US has y
      {"de", XKB_KEY_y, {kAB01, false, false}},
      {"us", XKB_KEY_q, {kAD01, false, false}},
      {"de", XKB_KEY_q, {kAD01, false, false}},
      {"us", XKB_KEY_exclam, {kAE01, true, false}},
      {"us", XKB_KEY_at, {11, true, false}},
      {"de", XKB_KEY_at, {kAD01, false, true}},  // AltGr+q
      {"de", XKB_KEY_bracketleft, {kAE08, false, true}},
      {"us", XKB_KEY_less, {kLSGT, false, false}},  // the plain key beats Shift+comma
      {"us", XKB_KEY_grave, {kTLDE, false, false}},
      {"us", XKB_KEY_Return, {36, false, false}},
      {"us", XKB_KEY_KP_Enter, {104, false, false}},
  };
  for (const SymCase& c : cases) {
    Keymap km(c.layout);
    ASSERT_NE(km.get(), nullptr);
    KeymapIndex index(km.get());
    auto got = index.find(c.sym);
    ASSERT_TRUE(got) << c.layout << " " << std::hex << c.sym;
    EXPECT_EQ(*got, c.want) << c.layout << " " << std::hex << c.sym << " got key " << std::dec << got->keycode;
  }
}

TEST(KeymapIndex, LockedModifiersChangeTheLevelNeeded) {
  Keymap km("us");
  // With Caps Lock on, the plain key gives A and Shift gives a.
  KeymapIndex caps(km.get(), km.mask(XKB_MOD_NAME_CAPS));
  EXPECT_EQ(caps.find(XKB_KEY_A), (KeyStroke{38, false, false}));
  EXPECT_EQ(caps.find(XKB_KEY_a), (KeyStroke{38, true, false}));
  // With Num Lock on, the keypad digit needs no Shift.
  KeymapIndex num(km.get(), km.mask(XKB_MOD_NAME_NUM));
  EXPECT_EQ(num.find(XKB_KEY_KP_0), (KeyStroke{90, false, false}));
}

TEST(KeymapIndex, CharactersAndMissingOnes) {
  Keymap us("us"), de("de");
  KeymapIndex u(us.get()), d(de.get());
  EXPECT_EQ(u.findChar(U'A'), (KeyStroke{38, true, false}));
  EXPECT_EQ(u.findChar(U'\n'), (KeyStroke{36, false, false}));
  EXPECT_EQ(d.findChar(U'ä'), (KeyStroke{48, false, false}));
  EXPECT_EQ(d.findChar(U'€'), (KeyStroke{26, false, true}));  // AltGr+e, a legacy key symbol
  EXPECT_FALSE(u.findChar(U'é'));
  EXPECT_FALSE(u.findChar(U'中'));
  EXPECT_FALSE(d.find(XKB_KEY_grave));  // de has a dead grave only
  EXPECT_FALSE(u.findChar(0xd800));
  // Without Num Lock no level of the keypad key gives the digit (Shift
  // gives KP_Insert): the backend types KP_0 on a spare key code then.
  EXPECT_FALSE(u.find(XKB_KEY_KP_0));
}

TEST(KeymapIndex, ModifierKeysAndEmptyKeyCodes) {
  Keymap us("us"), de("de");
  KeymapIndex u(us.get()), d(de.get());
  EXPECT_EQ(u.modifierKey(ModifierKey::Shift), 50u);
  EXPECT_EQ(u.modifierKey(ModifierKey::Control), 37u);
  EXPECT_EQ(u.modifierKey(ModifierKey::Alt), 64u);
  EXPECT_EQ(u.modifierKey(ModifierKey::Level3), 92u);  // the LVL3 key of pc105
  EXPECT_EQ(d.modifierKey(ModifierKey::Level3), 92u);
  ASSERT_FALSE(u.emptyKeycodes().empty());
  for (xkb_keycode_t kc : u.emptyKeycodes()) {
    EXPECT_GE(kc, 8u);
    EXPECT_LE(kc, 255u);
    EXPECT_EQ(xkb_keymap_num_layouts_for_key(us.get(), kc) == 0 ||
                  xkb_keymap_key_get_syms_by_level(us.get(), kc, 0, 0, nullptr) == 0,
              true);
  }
}

TEST(KeymapIndex, ModifierKeysHeldAroundAKey) {
  Keymap us("us");
  KeymapIndex u(us.get());
  const xkb_keycode_t shift = 50, control = 37, alt = 64, level3 = 92;
  const xkb_keycode_t super = *u.modifierKey(ModifierKey::Super);
  struct Case {
    const char* what;
    Modifiers mods;
    KeyStroke stroke;
    std::vector<xkb_keycode_t> want;
  };
  const std::vector<Case> cases = {
      {"none", {}, {kAD01, false, false}, {}},
      {"Shortcut and Control hold Control once", {Modifier::Shortcut, Modifier::Control}, {kAD01}, {control}},
      {"every modifier, in press order",
       {Modifier::Shift, Modifier::Super, Modifier::Alt, Modifier::Control},
       {kAD01},
       {control, alt, super, shift}},
      {"the stroke's level", {}, {kAE01, true, true}, {shift, level3}},
      {"Shift asked and needed: once", {Modifier::Shift}, {kAE01, true, false}, {shift}},
  };
  for (const Case& c : cases) EXPECT_EQ(modifierKeysFor(u, c.mods, c.stroke), c.want) << c.what;
}

TEST(KeysymForChar, LatinOneLegacyAndUnicode) {
  EXPECT_EQ(keysymForChar(U'a'), XKB_KEY_a);
  EXPECT_EQ(keysymForChar(U'é'), XKB_KEY_eacute);
  EXPECT_EQ(keysymForChar(U'€'), XKB_KEY_EuroSign);
  EXPECT_EQ(keysymForChar(U'中'), 0x1004e2du);
  EXPECT_EQ(keysymForChar(U'😀'), 0x101f600u);
  EXPECT_EQ(keysymForChar(U'\r'), XKB_KEY_Return);
  EXPECT_EQ(keysymForChar(U'\t'), XKB_KEY_Tab);
  EXPECT_EQ(keysymForChar(0xdc00), 0u);
  EXPECT_EQ(keysymForChar(0x110000), 0u);
}

TEST(UsKeysymForCode, NamesOfThePhysicalKeys) {
  const std::pair<const char*, xkb_keysym_t> cases[] = {
      {"KeyA", XKB_KEY_a},
      {"KeyZ", XKB_KEY_z},
      {"Digit0", XKB_KEY_0},
      {"Digit9", XKB_KEY_9},
      {"Minus", XKB_KEY_minus},
      {"Enter", XKB_KEY_Return},
      {"NumpadEnter", XKB_KEY_KP_Enter},
      {"Numpad0", XKB_KEY_KP_0},
      {"Numpad9", XKB_KEY_KP_9},
      {"Insert", XKB_KEY_Insert},
      {"IntlBackslash", XKB_KEY_less},
      {"F1", XKB_KEY_F1},
      {"F15", XKB_KEY_F15},
      {"PageUp", XKB_KEY_Prior},
      {"PageDown", XKB_KEY_Next},
      {"Backquote", XKB_KEY_grave},
      {"Quote", XKB_KEY_apostrophe},
      {"Space", XKB_KEY_space},
      {"CapsLock", XKB_KEY_Caps_Lock},
      {"NumpadEqual", XKB_KEY_KP_Equal},
      {"NumpadDivide", XKB_KEY_KP_Divide},
  };
  for (auto [code, sym] : cases) EXPECT_EQ(usKeysymForCode(code), sym) << code;
  for (const char* unknown : {"", "keya", "F16", "Key", "Numpad10", " "})
    EXPECT_FALSE(usKeysymForCode(unknown)) << unknown;
}

TEST(WheelAccumulator, SmallScrollsAddUpToTheStepsOfOneLarge) {
  WheelAccumulator many, one;
  int manySteps = 0;
  for (int i = 0; i < 10; ++i) manySteps += many.add(12, 0).vertical;
  EXPECT_EQ(manySteps, one.add(120, 0).vertical);
  EXPECT_EQ(manySteps, 120 / kPixelsPerWheelStep);
  EXPECT_EQ(many.remainderY(), one.remainderY());
}

TEST(WheelAccumulator, RemainderPerAxisSignAndBound) {
  WheelAccumulator w;
  EXPECT_EQ(w.add(kPixelsPerWheelStep - 1, -(kPixelsPerWheelStep - 1)).vertical, 0);
  auto s = w.add(1, -1);
  EXPECT_EQ(s.vertical, 1);
  EXPECT_EQ(s.horizontal, -1);
  EXPECT_EQ(w.add(-kPixelsPerWheelStep / 2, 0).vertical, 0);
  EXPECT_EQ(w.remainderY(), -kPixelsPerWheelStep / 2);
  WheelAccumulator big;
  EXPECT_EQ(big.add(INT32_MAX, INT32_MIN).vertical, kMaxWheelStepsPerEvent);
  EXPECT_EQ(big.add(0, 0).vertical, 0);  // the excess is dropped, not carried
  EXPECT_LT(big.remainderY(), kPixelsPerWheelStep);
  EXPECT_GT(big.remainderX(), -kPixelsPerWheelStep);
}

// An amount beyond the bound posts the bound, upwards and downwards, on
// both axes, and what lies beyond is not carried to the next scroll.
TEST(WheelAccumulator, StepsAreBoundedInBothDirections) {
  const int max = kMaxWheelStepsPerEvent, step = kPixelsPerWheelStep;
  struct Case {
    const char* name;
    int32_t y, x;
    int vertical, horizontal;
  };
  const Case cases[] = {
      {"the bound exactly", max * step, -max * step, max, -max},
      {"one step beyond", (max + 1) * step, -(max + 1) * step, max, -max},
      {"the other way round", -(max + 1) * step, (max + 1) * step, -max, max},
      {"the widest amounts", INT32_MIN, INT32_MAX, -max, max},
      {"just below the bound", max * step - 1, -(max * step - 1), max - 1, -(max - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WheelAccumulator w;
    auto s = w.add(c.y, c.x);
    EXPECT_EQ(s.vertical, c.vertical);
    EXPECT_EQ(s.horizontal, c.horizontal);
    auto next = w.add(0, 0);
    EXPECT_EQ(next.vertical, 0);
    EXPECT_EQ(next.horizontal, 0);
    EXPECT_LT(std::abs(w.remainderY()), step);
    EXPECT_LT(std::abs(w.remainderX()), step);
  }
}

}  // namespace
