#pragma once
// The keymap the helper's virtual keyboard uploads: xkbcommon's US layout,
// plus characters it lacks put on spare key codes (key codes the layout
// leaves empty) as they are needed, as wayvnc and wtype do. Each change gives
// a new keymap text to upload; keys are then found in it by key symbol.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/keymap.h"

namespace lumaric {

class WaylandKeymap {
 public:
  WaylandKeymap();
  ~WaylandKeymap();
  WaylandKeymap(const WaylandKeymap&) = delete;
  WaylandKeymap& operator=(const WaylandKeymap&) = delete;

  bool ok() const { return index_ != nullptr; }
  // The keymap in XKB text form, as uploaded (without its terminating NUL).
  const std::string& text() const { return text_; }
  const KeymapIndex& index() const { return *index_; }
  // The compiled keymap of `text` (changes with it).
  xkb_keymap* keymap() const { return keymap_; }

  // The key that types `sym`: the layout's own, else a spare key code given
  // to it (taking over the one unused longest, never one in `held`). Sets
  // `changed` when the keymap text changed and must be uploaded again before
  // the key is pressed. Nothing when the symbol cannot be placed.
  std::optional<KeyStroke> place(xkb_keysym_t sym, const std::set<xkb_keycode_t>& held, bool& changed);
  // Spare key codes there are.
  size_t spareCount() const { return spare_.size(); }

 private:
  bool build();

  xkb_context* ctx_ = nullptr;
  xkb_keymap* base_ = nullptr;
  std::string baseText_;
  std::vector<xkb_keycode_t> spare_;
  // Spare key codes in use, the one used last at the back.
  struct Lent {
    xkb_keycode_t keycode;
    xkb_keysym_t sym;
  };
  std::list<Lent> lent_;
  std::string text_;
  xkb_keymap* keymap_ = nullptr;
  std::unique_ptr<KeymapIndex> index_;
};

}  // namespace lumaric
