#pragma once
// Where each key symbol and character is on the keyboard layout in use: the
// key that gives it and the shift levels to hold, worked out from an XKB
// keymap with xkbcommon (no server round trips; see X11KeymapSource for
// reading the server's keymap).
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/input.h"

namespace lumaric {

// One key to press, with the shift levels it needs held.
struct KeyStroke {
  xkb_keycode_t keycode = 0;
  bool shift = false;   // level 2: hold Shift
  bool level3 = false;  // level 3 (AltGr): hold ISO_Level3_Shift
  bool operator==(const KeyStroke&) const = default;
};

enum class ModifierKey { Shift, Control, Alt, Level3, Super };

class KeymapIndex {
 public:
  // `lockedMods` and `lockedLayout` are the server's locked state (Caps Lock,
  // Num Lock, the active layout group): they change what a key gives.
  // The keymap is only read during construction.
  KeymapIndex(xkb_keymap* keymap, xkb_mod_mask_t lockedMods = 0, xkb_layout_index_t lockedLayout = 0);

  // The key giving `sym` with the fewest modifiers (none, Shift, AltGr, both),
  // the lowest key code among equals; nothing when no key gives it.
  std::optional<KeyStroke> find(xkb_keysym_t sym) const;
  // The same for the key symbol that types character `c`.
  std::optional<KeyStroke> findChar(char32_t c) const;
  // The key that sets the modifier: Shift_L/R, Control_L/R, Alt_L/R or Meta_L
  // setting Mod1, ISO_Level3_Shift. Nothing when the layout has none.
  std::optional<xkb_keycode_t> modifierKey(ModifierKey m) const;
  // Key codes with no symbols on any level of any layout: free to remap.
  const std::vector<xkb_keycode_t>& emptyKeycodes() const { return empty_; }

 private:
  std::unordered_map<xkb_keysym_t, KeyStroke> bySym_;
  std::unordered_map<char32_t, KeyStroke> byChar_;
  std::optional<xkb_keycode_t> mods_[5];
  std::vector<xkb_keycode_t> empty_;
};

// The key symbol typing character `c`: the Latin-1 or legacy key symbol when
// there is one, else 0x1000000 + the code point; 0 for surrogates and values
// beyond Unicode. Line feed and carriage return give Return, tab gives Tab.
xkb_keysym_t keysymForChar(char32_t c);

// The modifier keys to hold down around `stroke`: those `mods` ask for
// (Shortcut and Control both hold Control) and those its level needs, each
// once, in the order to press them (release in reverse). Modifiers the
// layout has no key for are left out.
std::vector<xkb_keycode_t> modifierKeysFor(const KeymapIndex& idx, const Modifiers& mods, const KeyStroke& stroke);

}  // namespace lumaric
