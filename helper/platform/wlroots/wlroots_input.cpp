#include "platform/wlroots/wlroots_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <wayland-client.h>

#include "platform/linux/key_names.h"
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

namespace lumaric {
namespace {

// A seat that gains a pointer or a keyboard tells its clients so, and they
// make theirs then: a click or a key before that is lost (found by trying on
// sway 1.7). A seat that had both before ours came needs no wait.
constexpr auto kDeviceWarmUp = std::chrono::milliseconds(600);
constexpr uint32_t kBothDevices = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
// One wheel step is one detent, which clients scroll 15 units for.
constexpr double kAxisPerStep = 15.0;

struct Source : EventSource {};

uint32_t buttonCode(MouseButton b) {
  switch (b) {
    case MouseButton::Left:
      return BTN_LEFT;
    case MouseButton::Right:
      return BTN_RIGHT;
    case MouseButton::Middle:
      return BTN_MIDDLE;
    default:
      return 0;
  }
}

}  // namespace

WlrootsInput::~WlrootsInput() {
  std::lock_guard g(mu_);
  for (xkb_keycode_t k : std::set<xkb_keycode_t>(keysDown_)) key(k, false);
  for (uint32_t b : std::set<uint32_t>(buttonsDown_)) button(b, false);
  if (state_) xkb_state_unref(state_);
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (conn_.ok()) wl_display_flush(conn_.display());
}

uint32_t WlrootsInput::now() {
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

bool WlrootsInput::open() {
  if (tried_) return pointer_ && keyboard_;
  tried_ = true;
  if (!conn_.ok() || !conn_.virtualPointer() || !conn_.virtualKeyboard() || !conn_.seat()) return false;
  keymap_ = std::make_unique<WaylandKeymap>();
  if (!keymap_->ok()) return false;
  conn_.sync();
  const bool hadBoth = (conn_.seatCapabilities() & kBothDevices) == kBothDevices;
  // Neither device has events: made from this thread.
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(conn_.virtualPointer(), conn_.seat());
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(conn_.virtualKeyboard(), conn_.seat());
  if (!uploadKeymap()) return false;
  // The first key of a new virtual keyboard is lost unless a modifiers
  // event goes before it.
  sendModifiers(true);
  if (!conn_.sync()) return false;
  if (!hadBoth) {
    // From the moment the seat shows both, its clients are told.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((conn_.seatCapabilities() & kBothDevices) != kBothDevices && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      conn_.sync();
    }
    devicesReady_ = std::chrono::steady_clock::now() + kDeviceWarmUp;
  }
  return true;
}

bool WlrootsInput::uploadKeymap() {
  const std::string& text = keymap_->text();
  size_t size = text.size() + 1;
  int fd = memfd_create("lumaric-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, off_t(size)) == 0;
  void* p = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (p != MAP_FAILED) {
    std::memcpy(p, text.c_str(), size);
    munmap(p, size);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
  }
  ::close(fd);  // the request carries its own copy of the descriptor
  if (p == MAP_FAILED) return false;
  // A new keymap starts from its own state, with the keys still held down.
  if (state_) xkb_state_unref(state_);
  state_ = xkb_state_new(keymap_->keymap());
  for (xkb_keycode_t kc : keysDown_) xkb_state_update_key(state_, kc, XKB_KEY_DOWN);
  sendModifiers(true);
  return true;
}

void WlrootsInput::sendModifiers(bool always) {
  if (!state_) return;
  xkb_mod_mask_t m[4] = {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                         xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                         xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                         xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
  if (!always && std::equal(m, m + 4, sentMods_)) return;
  std::copy(m, m + 4, sentMods_);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, m[0], m[1], m[2], m[3]);
}

std::shared_ptr<EventSource> WlrootsInput::createEventSource() {
  // The devices are made with the first event: every process asks for a
  // source, and one-shot answers should not add and remove a seat's devices
  // (its clients then drop and make their pointer and keyboard again).
  if (!conn_.ok() || !conn_.virtualPointer() || !conn_.virtualKeyboard() || !conn_.seat()) return nullptr;
  return std::make_shared<Source>();
}

void WlrootsInput::key(xkb_keycode_t kc, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_, now(), kc - 8,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (down)
    keysDown_.insert(kc);
  else
    keysDown_.erase(kc);
  if (state_) xkb_state_update_key(state_, kc, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  sendModifiers(false);
}

void WlrootsInput::button(uint32_t code, bool down) {
  zwlr_virtual_pointer_v1_button(pointer_, now(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  if (down)
    buttonsDown_.insert(code);
  else
    buttonsDown_.erase(code);
}

// Absolute motion is relative to the box around every output (in the
// compositor's layout space); the global point is moved there from the main
// display's corner.
bool WlrootsInput::moveTo(Point global) {
  auto outputs = displays_.placed();
  if (outputs.empty()) return false;
  double x0 = outputs[0].bounds.x, y0 = outputs[0].bounds.y, x1 = outputs[0].bounds.maxX(),
         y1 = outputs[0].bounds.maxY();
  for (const auto& o : outputs) {
    x0 = std::min(x0, o.bounds.x), y0 = std::min(y0, o.bounds.y);
    x1 = std::max(x1, o.bounds.maxX()), y1 = std::max(y1, o.bounds.maxY());
  }
  uint32_t w = uint32_t(x1 - x0), h = uint32_t(y1 - y0);
  if (!w || !h) return false;
  double x = std::clamp(std::nearbyint(global.x - x0), 0.0, double(w - 1));
  double y = std::clamp(std::nearbyint(global.y - y0), 0.0, double(h - 1));
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), uint32_t(x), uint32_t(y), w, h);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return true;
}

bool WlrootsInput::postPointer(const PointerEvent& ev) {
  uint32_t code = buttonCode(ev.button);
  if (ev.phase != PointerPhase::Move && !code) return false;
  if (!moveTo(ev.location)) return false;
  if (ev.phase == PointerPhase::Press) {
    auto at = std::chrono::steady_clock::now();
    int64_t pairs = clicks_.press(ev.button, int32_t(std::lround(ev.location.x)), int32_t(std::lround(ev.location.y)),
                                  ev.clickCount, at);
    for (int64_t i = 0; i < pairs; ++i) button(code, true), button(code, false);
    button(code, true);
  } else if (ev.phase == PointerPhase::Release) {
    clicks_.release(ev.button, std::chrono::steady_clock::now());
    button(code, false);
  }
  return true;
}

bool WlrootsInput::postScroll(const ScrollEvent& ev) {
  if (!moveTo(ev.location)) return false;
  WheelAccumulator::Steps s = wheel_.add(ev.dy, ev.dx);
  // Wayland's axes grow down and right; the steps are positive up and left.
  auto axis = [&](uint32_t which, int steps) {
    if (!steps) return;
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), which, wl_fixed_from_double(-steps * kAxisPerStep), -steps);
    zwlr_virtual_pointer_v1_frame(pointer_);
  };
  axis(WL_POINTER_AXIS_VERTICAL_SCROLL, s.vertical);
  axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, s.horizontal);
  return true;
}

bool WlrootsInput::postKey(const KeyEvent& ev) {
  const bool down = ev.phase == KeyPhase::Press;
  xkb_keysym_t sym = 0;
  if (auto* c = std::get_if<char32_t>(&ev.key)) {
    sym = keysymForChar(*c);
  } else if (auto s = usKeysymForCode(std::get<std::string>(ev.key))) {
    sym = *s;
  }
  if (!sym) return false;
  bool changed = false;
  auto stroke = keymap_->place(sym, keysDown_, changed);
  if (!stroke) return false;
  if (changed && !uploadKeymap()) return false;
  const KeymapIndex& idx = keymap_->index();
  const std::vector<xkb_keycode_t> held = modifierKeysFor(idx, ev.modifiers, *stroke);
  for (xkb_keycode_t kc : held) key(kc, true);
  key(stroke->keycode, down);
  for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
  return true;
}

bool WlrootsInput::post(EventSource* src, const InputEvent& ev) {
  std::lock_guard g(mu_);
  if (!src || !open()) return false;
  bool made = false;
  auto wait = devicesReady_ - std::chrono::steady_clock::now();
  if (wait > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(wait);
  if (auto* k = std::get_if<KeyEvent>(&ev)) {
    made = postKey(*k);
  } else {
    made = std::holds_alternative<ScrollEvent>(ev) ? postScroll(std::get<ScrollEvent>(ev))
                                                   : postPointer(std::get<PointerEvent>(ev));
  }
  return conn_.sync() && made;
}

bool WlrootsInput::nudge() {
  std::lock_guard g(mu_);
  if (!open()) return false;
  zwlr_virtual_pointer_v1_motion(pointer_, now(), wl_fixed_from_int(0), wl_fixed_from_int(0));
  zwlr_virtual_pointer_v1_frame(pointer_);
  return conn_.sync();
}

}  // namespace lumaric
