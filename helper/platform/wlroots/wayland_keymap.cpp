#include "platform/wlroots/wayland_keymap.h"

#include <algorithm>

namespace lumaric {
namespace {

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

std::string keymapText(xkb_keymap* k) {
  char* s = xkb_keymap_get_as_string(k, XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

WaylandKeymap::WaylandKeymap() {
  ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!ctx_) return;
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  base_ = xkb_keymap_new_from_names(ctx_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!base_) return;
  baseText_ = keymapText(base_);
  KeymapIndex plain(base_);
  // Only key codes the keycodes section names can be given symbols; the
  // Wayland key codes are these minus 8.
  for (xkb_keycode_t kc : plain.emptyKeycodes())
    if (kc > 8 && xkb_keymap_key_get_name(base_, kc)) spare_.push_back(kc);
  build();
}

WaylandKeymap::~WaylandKeymap() {
  index_.reset();
  if (keymap_) xkb_keymap_unref(keymap_);
  if (base_) xkb_keymap_unref(base_);
  if (ctx_) xkb_context_unref(ctx_);
}

bool WaylandKeymap::build() {
  std::string text = baseText_;
  if (!lent_.empty()) {
    size_t at = text.find("xkb_symbols");
    at = at == std::string::npos ? at : text.find('{', at);
    if (at == std::string::npos) return false;
    std::string keys = "\n";
    for (const auto& l : lent_) {
      char name[64];
      if (xkb_keysym_get_name(l.sym, name, sizeof name) <= 0) continue;
      keys += "\tkey <" + std::string(xkb_keymap_key_get_name(base_, l.keycode)) + "> { [ " + name + " ] };\n";
    }
    text.insert(at + 1, keys);
  }
  std::unique_ptr<xkb_keymap, KeymapFree> k(
      xkb_keymap_new_from_string(ctx_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!k) return false;
  // What is uploaded is xkbcommon's own text of the compiled keymap, which
  // every client's xkbcommon reads back alike.
  text_ = keymapText(k.get());
  index_ = std::make_unique<KeymapIndex>(k.get());
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = k.release();
  return true;
}

std::optional<KeyStroke> WaylandKeymap::place(xkb_keysym_t sym, const std::set<xkb_keycode_t>& held, bool& changed) {
  changed = false;
  if (!index_ || !sym) return std::nullopt;
  auto mine = std::find_if(lent_.begin(), lent_.end(), [&](const Lent& l) { return l.sym == sym; });
  if (mine != lent_.end()) {
    lent_.splice(lent_.end(), lent_, mine);  // used last
    return KeyStroke{mine->keycode, false, false};
  }
  // The layout's own key, unless it needs AltGr, which this layout has not.
  if (auto s = index_->find(sym); s && (!s->level3 || index_->modifierKey(ModifierKey::Level3))) return s;
  xkb_keycode_t kc = 0;
  if (lent_.size() < spare_.size()) {
    kc = spare_[lent_.size()];
  } else {
    auto old = std::find_if(lent_.begin(), lent_.end(), [&](const Lent& l) { return !held.count(l.keycode); });
    if (old == lent_.end()) return std::nullopt;
    kc = old->keycode;
    lent_.erase(old);
  }
  lent_.push_back({kc, sym});
  if (!build()) {
    lent_.pop_back();
    build();
    return std::nullopt;
  }
  changed = true;
  return KeyStroke{kc, false, false};
}

}  // namespace lumaric
