#include "platform/linux/keymap.h"

#include <algorithm>
#include <memory>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace lumaric {

namespace {

struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using State = std::unique_ptr<xkb_state, StateFree>;

}  // namespace

xkb_keysym_t keysymForChar(char32_t c) {
  if (c == '\n' || c == '\r') return XKB_KEY_Return;
  if (c == '\t') return XKB_KEY_Tab;
  if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
  xkb_keysym_t sym = xkb_utf32_to_keysym(uint32_t(c));
  if (sym == XKB_KEY_NoSymbol) sym = 0x1000000 + uint32_t(c);
  return sym;
}

KeymapIndex::KeymapIndex(xkb_keymap* keymap, xkb_mod_mask_t lockedMods, xkb_layout_index_t lockedLayout) {
  const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap), hi = xkb_keymap_max_keycode(keymap);
  auto stateWith = [&](xkb_mod_mask_t depressed) {
    State s(xkb_state_new(keymap));
    if (s) xkb_state_update_mask(s.get(), depressed, 0, lockedMods, 0, 0, lockedLayout);
    return s;
  };
  State base = stateWith(0);
  if (!base) return;

  for (xkb_keycode_t kc = lo; kc <= hi && kc >= lo; ++kc) {
    bool any = false;
    for (xkb_layout_index_t l = 0, nl = xkb_keymap_num_layouts_for_key(keymap, kc); l < nl && !any; ++l)
      for (xkb_level_index_t v = 0, nv = xkb_keymap_num_levels_for_key(keymap, kc, l); v < nv && !any; ++v) {
        const xkb_keysym_t* syms = nullptr;
        any = xkb_keymap_key_get_syms_by_level(keymap, kc, l, v, &syms) > 0;
      }
    if (!any && kc <= 255) empty_.push_back(kc);
  }

  // Modifier keys: the first key giving one of the names at the base level
  // whose press sets a modifier (for Alt: Mod1).
  const xkb_mod_index_t mod1 = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
  xkb_mod_mask_t masks[5] = {0, 0, 0, 0, 0};
  const std::vector<xkb_keysym_t> names[5] = {
      {XKB_KEY_Shift_L, XKB_KEY_Shift_R},
      {XKB_KEY_Control_L, XKB_KEY_Control_R},
      {XKB_KEY_Alt_L, XKB_KEY_Alt_R, XKB_KEY_Meta_L},
      {XKB_KEY_ISO_Level3_Shift},
      {XKB_KEY_Super_L, XKB_KEY_Super_R},
  };
  for (int m = 0; m < 5; ++m)
    for (xkb_keysym_t want : names[m]) {
      for (xkb_keycode_t kc = lo; kc <= hi && kc >= lo && !mods_[m]; ++kc) {
        if (kc > 255 || xkb_state_key_get_one_sym(base.get(), kc) != want) continue;
        State pressed = stateWith(0);
        xkb_state_update_key(pressed.get(), kc, XKB_KEY_DOWN);
        xkb_mod_mask_t mask = xkb_state_serialize_mods(pressed.get(), XKB_STATE_MODS_DEPRESSED);
        if (!mask) continue;
        if (m == int(ModifierKey::Alt) && (mod1 == XKB_MOD_INVALID || !(mask & (1u << mod1)))) continue;
        mods_[m] = kc;
        masks[m] = mask;
      }
      if (mods_[m]) break;
    }

  // Levels in order of preference: none, Shift, AltGr, Shift with AltGr.
  struct Combo {
    bool shift, level3;
  };
  const Combo combos[4] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Combo& combo : combos) {
    if ((combo.shift && !mods_[int(ModifierKey::Shift)]) || (combo.level3 && !mods_[int(ModifierKey::Level3)]))
      continue;
    xkb_mod_mask_t depressed =
        (combo.shift ? masks[int(ModifierKey::Shift)] : 0) | (combo.level3 ? masks[int(ModifierKey::Level3)] : 0);
    State s = stateWith(depressed);
    if (!s) continue;
    for (xkb_keycode_t kc = lo; kc <= hi && kc >= lo; ++kc) {
      if (kc > 255) break;  // X key codes are 8 bits
      const xkb_keysym_t* syms = nullptr;
      int n = xkb_state_key_get_syms(s.get(), kc, &syms);
      for (int i = 0; i < n; ++i) {
        KeyStroke k{kc, combo.shift, combo.level3};
        bySym_.try_emplace(syms[i], k);
        uint32_t u = xkb_keysym_to_utf32(syms[i]);
        if (u) byChar_.try_emplace(char32_t(u), k);
      }
    }
  }
}

std::optional<KeyStroke> KeymapIndex::find(xkb_keysym_t sym) const {
  auto it = bySym_.find(sym);
  if (it == bySym_.end()) return std::nullopt;
  return it->second;
}

std::optional<KeyStroke> KeymapIndex::findChar(char32_t c) const {
  xkb_keysym_t sym = keysymForChar(c);
  if (!sym) return std::nullopt;
  if (auto k = find(sym)) return k;
  // Control characters (Return, Tab) are found by their key symbol only.
  if (c < 0x20 || c == 0x7f) return std::nullopt;
  auto it = byChar_.find(c);
  if (it == byChar_.end()) return std::nullopt;
  return it->second;
}

std::optional<xkb_keycode_t> KeymapIndex::modifierKey(ModifierKey m) const { return mods_[int(m)]; }

std::vector<xkb_keycode_t> modifierKeysFor(const KeymapIndex& idx, const Modifiers& mods, const KeyStroke& stroke) {
  std::vector<xkb_keycode_t> held;
  auto hold = [&](ModifierKey m) {
    auto kc = idx.modifierKey(m);
    if (kc && std::find(held.begin(), held.end(), *kc) == held.end()) held.push_back(*kc);
  };
  if (mods.has(Modifier::Shortcut) || mods.has(Modifier::Control)) hold(ModifierKey::Control);
  if (mods.has(Modifier::Alt)) hold(ModifierKey::Alt);
  if (mods.has(Modifier::Super)) hold(ModifierKey::Super);
  if (mods.has(Modifier::Shift) || stroke.shift) hold(ModifierKey::Shift);
  if (stroke.level3) hold(ModifierKey::Level3);
  return held;
}

}  // namespace lumaric
