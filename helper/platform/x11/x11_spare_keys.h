#pragma once
// Spare key codes (ones with no symbols in the keymap) remapped for a moment
// to characters that no key of the layout gives, so that XTest can type them.
//
// A character's key code keeps its symbol until it has been unused for a
// while (see X11Input): the focused client reads the changed keymap only when
// it handles the key event, which may be well after the release was posted,
// and restoring at once would let it read the key as giving nothing.
//
// The keymap is never left changed for good: every remapped key code is
// listed, before the change, in the root-window property
// _LUMARIC_REMAPPED_KEYCODES (32-bit triples: key code, key symbol, process
// id). Idle key codes are put back by the owner (X11Input); whatever a helper
// still has remapped when it ends, by _exit or killed, is put back by its
// guard process (x11_keymap_guard.h), started before the first remap, which
// restores every entry whose process is gone (recover()). Should the guard
// be killed too, the next helper to open its input connection does the same.
// Changes of the list and of the remapped key codes happen under a server
// grab, so two helpers on one display never take the same key code.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <xcb/xcb.h>

namespace lumaric {

class SpareKeys {
 public:
  SpareKeys(xcb_connection_t* c, xcb_window_t root);
  // Restores the entries of processes that are gone.
  void recover();
  // A key code giving `sym` now: the one already holding it, else a free one
  // of `empty` remapped to it, else the least recently used of ours once it
  // has been unused for `hold` (this waits). Nothing when no key code is
  // free at all.
  std::optional<uint8_t> acquire(uint32_t sym, const std::vector<uint32_t>& empty,
                                 std::chrono::steady_clock::duration hold);
  // The key code of ours holding `sym`, if any (for the release); counts as
  // a use.
  std::optional<uint8_t> holding(uint32_t sym);
  // Whether the key code is, or was, one of ours: a keymap change on it is
  // our own doing.
  bool known(uint32_t keycode) const { return known_.count(keycode) > 0; }
  // Restores the key codes unused for at least `idle`, except those in
  // `pressed` (a key still held keeps its symbol); true while some remain.
  bool restoreIdle(std::chrono::steady_clock::duration idle, const std::set<uint8_t>& pressed = {});
  void restoreAll();
  bool active() const { return !slots_.empty(); }

 private:
  struct Slot {
    uint8_t keycode;
    uint32_t sym;
    std::chrono::steady_clock::time_point used;
  };
  struct Entry {
    uint32_t keycode, sym, pid;
  };
  std::vector<Entry> readList();
  void writeList(const std::vector<Entry>& list);
  std::vector<uint32_t> currentSyms(uint8_t keycode);
  void setSyms(uint8_t keycode, uint32_t sym);            // sym 0: no symbols
  void restore(size_t slotIndex);                         // under a grab
  void take(size_t slotIndex, std::vector<Entry>& list);  // under a grab
  void sync();

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
  pid_t pid_;
  std::vector<Slot> slots_;
  std::set<uint32_t> known_;
};

}  // namespace lumaric
