#include "platform/x11/x11_spare_keys.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_keymap_guard.h"

namespace lumaric {

namespace {

constexpr const char* kListName = "_LUMARIC_REMAPPED_KEYCODES";
// Our key codes at most; the least recently used one is taken over first.
constexpr size_t kMaxSlots = 16;

struct ServerGrab {
  explicit ServerGrab(xcb_connection_t* c) : c(c) { xcb_grab_server(c); }
  ~ServerGrab() {
    xcb_ungrab_server(c);
    xcb_flush(c);
  }
  xcb_connection_t* c;
};

// Whether a process with this id runs; a zombie counts as gone (it may wait
// a while for its reaper).
bool processRunning(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no procfs: trust kill()
  auto close = line.rfind(')');
  return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

}  // namespace

SpareKeys::SpareKeys(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root), pid_(getpid()) {
  XReply<xcb_intern_atom_reply_t> a(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(kListName), kListName), nullptr));
  if (a) atom_ = a->atom;
}

std::vector<SpareKeys::Entry> SpareKeys::readList() {
  std::vector<Entry> list;
  if (atom_ == XCB_ATOM_NONE) return list;
  XReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, atom_, XCB_ATOM_INTEGER, 0, 3 * 256), nullptr));
  if (!r || r->format != 32) return list;
  auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  int n = xcb_get_property_value_length(r.get()) / 4;
  for (int i = 0; i + 2 < n; i += 3) list.push_back({v[i], v[i + 1], v[i + 2]});
  return list;
}

void SpareKeys::writeList(const std::vector<Entry>& list) {
  if (atom_ == XCB_ATOM_NONE) return;
  if (list.empty()) {
    xcb_delete_property(c_, root_, atom_);
    return;
  }
  std::vector<uint32_t> v;
  for (const Entry& e : list) v.insert(v.end(), {e.keycode, e.sym, e.pid});
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_INTEGER, 32, v.size(), v.data());
}

std::vector<uint32_t> SpareKeys::currentSyms(uint8_t keycode) {
  std::vector<uint32_t> syms;
  XReply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, keycode, 1), nullptr));
  if (!r) return syms;
  const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(r.get());
  for (int i = 0, n = xcb_get_keyboard_mapping_keysyms_length(r.get()); i < n; ++i)
    if (s[i]) syms.push_back(s[i]);
  return syms;
}

void SpareKeys::setSyms(uint8_t keycode, uint32_t sym) {
  // Both levels give the symbol, so that a held Shift changes nothing.
  const xcb_keysym_t two[2] = {sym, sym};
  xcb_change_keyboard_mapping(c_, 1, keycode, sym ? 2 : 1, two);
}

void SpareKeys::sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void SpareKeys::recover() {
  ServerGrab grab(c_);
  std::vector<Entry> list = readList();
  if (list.empty()) return;
  std::vector<Entry> keep;
  for (const Entry& e : list) {
    if (e.pid != uint32_t(pid_) && processRunning(pid_t(e.pid))) {
      keep.push_back(e);
      continue;
    }
    // Only a key code that still gives what was put there is ours to clear
    // (a new keymap loaded since then has replaced it).
    if (e.keycode >= 8 && e.keycode <= 255) {
      auto syms = currentSyms(uint8_t(e.keycode));
      if (!syms.empty() && std::all_of(syms.begin(), syms.end(), [&](uint32_t s) { return s == e.sym; }))
        setSyms(uint8_t(e.keycode), 0);
    }
  }
  writeList(keep);
  sync();
}

std::optional<uint8_t> SpareKeys::holding(uint32_t sym) {
  for (Slot& s : slots_)
    if (s.sym == sym) {
      s.used = std::chrono::steady_clock::now();
      return s.keycode;
    }
  return std::nullopt;
}

std::optional<uint8_t> SpareKeys::acquire(uint32_t sym, const std::vector<uint32_t>& empty,
                                          std::chrono::steady_clock::duration hold) {
  for (Slot& s : slots_)
    if (s.sym == sym) {
      s.used = std::chrono::steady_clock::now();
      return s.keycode;
    }
  // Before any key code is lent, and outside the server grabs below (the
  // guard's start takes a moment).
  startKeymapGuard();
  if (slots_.size() < kMaxSlots) {
    ServerGrab grab(c_);
    std::vector<Entry> list = readList();
    // The highest free key codes first: they are the least likely to be
    // handed out by a keymap change of the user's.
    for (auto it = empty.rbegin(); it != empty.rend(); ++it) {
      uint32_t kc = *it;
      if (kc < 8 || kc > 255) continue;
      if (std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.keycode == kc; })) continue;
      if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == kc; })) continue;
      if (!currentSyms(uint8_t(kc)).empty()) continue;  // taken since the keymap was read
      slots_.push_back({uint8_t(kc), sym, {}});
      take(slots_.size() - 1, list);
      return uint8_t(kc);
    }
  }
  if (slots_.empty()) return std::nullopt;
  // Every key code is in use: the least recently used one is taken over,
  // once it has been left alone for `hold` (a client may still be about to
  // read what it gave).
  size_t i = size_t(
      std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.used < b.used; }) -
      slots_.begin());
  auto age = std::chrono::steady_clock::now() - slots_[i].used;
  if (age < hold) std::this_thread::sleep_for(hold - age);
  ServerGrab grab(c_);
  std::vector<Entry> list = readList();
  slots_[i].sym = sym;
  take(i, list);
  return slots_[i].keycode;
}

void SpareKeys::take(size_t i, std::vector<Entry>& list) {
  uint8_t kc = slots_[i].keycode;
  // Listed first, changed second: a kill in between leaves a harmless entry.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.keycode == kc; }), list.end());
  list.push_back({kc, slots_[i].sym, uint32_t(pid_)});
  writeList(list);
  setSyms(kc, slots_[i].sym);
  slots_[i].used = std::chrono::steady_clock::now();
  known_.insert(kc);
  // The server has the new mapping (and has told every client) before any
  // key event that follows on this connection.
  sync();
}

void SpareKeys::restore(size_t i) {
  // Cleared first, unlisted second: a kill in between leaves an entry that
  // recover() drops without touching the key code again.
  setSyms(slots_[i].keycode, 0);
  uint8_t kc = slots_[i].keycode;
  std::vector<Entry> list = readList();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Entry& e) { return e.keycode == kc && e.pid == uint32_t(pid_); }),
             list.end());
  writeList(list);
  slots_.erase(slots_.begin() + i);
}

bool SpareKeys::restoreIdle(std::chrono::steady_clock::duration idle, const std::set<uint8_t>& pressed) {
  auto now = std::chrono::steady_clock::now();
  auto due = [&](const Slot& s) { return now - s.used >= idle && !pressed.count(s.keycode); };
  if (std::any_of(slots_.begin(), slots_.end(), due)) {
    ServerGrab grab(c_);
    for (size_t i = slots_.size(); i-- > 0;)
      if (due(slots_[i])) restore(i);
    sync();
  }
  return !slots_.empty();
}

void SpareKeys::restoreAll() { restoreIdle(std::chrono::steady_clock::duration::min()); }

}  // namespace lumaric
