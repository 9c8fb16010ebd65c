#include "platform/x11/x11_input.h"

#include <algorithm>
#include <cmath>
#include <vector>

// xcb/xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display_layout.h"
#include "platform/linux/key_names.h"

namespace lumaric {

namespace {

// A remapped key code keeps its character this long after its last use, and
// is not taken over for another one sooner, so that a busy client still finds
// it when it reads the changed keymap (clients read it lazily, when they
// handle the key). With 16 spare key codes this allows 80 distinct new
// characters a second; repeated ones reuse their key code at once.
constexpr auto kSpareKeyHold = std::chrono::milliseconds(200);

int16_t rootCoordinate(double v) {
  double r = std::nearbyint(v);
  return int16_t(std::clamp(r, -32768.0, 32767.0));
}

}  // namespace

X11Input::~X11Input() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  restoreCv_.notify_all();
  if (restorer_.joinable()) restorer_.join();
  std::lock_guard<std::mutex> lock(mu_);
  if (c_ && !xcb_connection_has_error(c_)) {
    for (uint8_t k : keysDown_) fake(XCB_KEY_RELEASE, k);
    for (uint8_t b : buttonsDown_) fake(XCB_BUTTON_RELEASE, b);
    if (spare_) spare_->restoreAll();
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  spare_.reset();
  index_.reset();
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (c_) xcb_disconnect(c_);
}

bool X11Input::open() {
  if (tried_) return c_ && xtest_ && !xcb_connection_has_error(c_);
  tried_ = true;
  // The shared connection tells whether there is a display at all.
  if (!x_.conn()) return false;
  int screen = 0;
  c_ = connectX(nullptr, &screen);
  if (!c_ || xcb_connection_has_error(c_)) return false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  root_ = it.data->root;
  XReply<xcb_test_get_version_reply_t> v(xcb_test_get_version_reply(c_, xcb_test_get_version(c_, 2, 2), nullptr));
  xtest_ = bool(v);
  if (!xtest_) return false;

  uint8_t firstEvent = 0;
  if (xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr)) {
    keyboard_ = xkb_x11_get_core_keyboard_device_id(c_);
    xkbEvent_ = firstEvent;
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Keymap changes (setxkbmap, xmodmap) and lock changes (Caps Lock, the
    // layout group) mark the keymap for reading again before the next key.
    const uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                           XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                           XCB_XKB_MAP_PART_KEY_BEHAVIORS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                           XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = details.affectState;
    xcb_xkb_select_events_aux(c_, uint16_t(keyboard_), events, 0, 0, parts, parts, &details);
  }
  spare_ = std::make_unique<SpareKeys>(c_, root_);
  spare_->recover();
  return !xcb_connection_has_error(c_);
}

std::shared_ptr<EventSource> X11Input::createEventSource() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!open()) return nullptr;
  return std::make_shared<EventSource>();
}

Rect X11Input::mainDisplay() {
  std::lock_guard<std::mutex> lock(mainMu_);
  auto now = std::chrono::steady_clock::now();
  if (mainRead_ == std::chrono::steady_clock::time_point{} || now - mainRead_ >= std::chrono::seconds(1)) {
    main_ = readDisplayLayout(x_).mainRootRect();
    mainRead_ = now;
  }
  return main_;
}

void X11Input::drainEvents() {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
    uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
      auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
      bool ours = m->request == XCB_MAPPING_KEYBOARD && m->count == 1 && spare_->known(m->first_keycode);
      if (m->request != XCB_MAPPING_POINTER && !ours) keymapStale_ = true;
    } else if (keyboard_ >= 0 && type == xkbEvent_) {
      uint8_t xkbType = reinterpret_cast<uint8_t*>(ev)[1];
      if (xkbType == XCB_XKB_MAP_NOTIFY) {
        // A change of one of our spare key codes alone is our own remap.
        auto* m = reinterpret_cast<xcb_xkb_map_notify_event_t*>(ev);
        auto one = [&](uint8_t first, uint8_t n) { return n == 0 || (n == 1 && spare_->known(first)); };
        bool ours = m->nTypes == 0 && m->virtualMods == 0 && one(m->firstKeySym, m->nKeySyms) &&
                    one(m->firstKeyAct, m->nKeyActs) && one(m->firstKeyBehavior, m->nKeyBehavior) &&
                    one(m->firstKeyExplicit, m->nKeyExplicit) && one(m->firstModMapKey, m->nModMapKeys) &&
                    one(m->firstVModMapKey, m->nVModMapKeys);
        if (!ours) keymapStale_ = true;
      } else {
        keymapStale_ = true;  // a new keyboard, or Caps Lock / layout group changed
      }
    }
    free(ev);
  }
}

bool X11Input::loadKeymap() {
  if (!keymapStale_ && index_) return true;
  if (keyboard_ < 0 || !xkb_) return false;
  xkb_keymap* km = xkb_x11_keymap_new_from_device(xkb_, c_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) return false;
  xkb_state* st = xkb_x11_state_new_from_device(km, c_, keyboard_);
  xkb_mod_mask_t locked = st ? xkb_state_serialize_mods(st, XKB_STATE_MODS_LOCKED) : 0;
  xkb_layout_index_t layout = st ? xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
  if (st) xkb_state_unref(st);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = km;
  index_ = std::make_unique<KeymapIndex>(km, locked, layout);
  keymapStale_ = false;
  return true;
}

// Waits until the server's pointer shows the button pressed or released. A
// window manager's click-to-focus grab freezes the pointer at a press until
// it replays the press; events posted meanwhile are queued, and a burst of
// press/release pairs (a synthetic double click) loses some of them there.
// Waiting for each to take effect keeps every one. Buttons 1 to 5 only (the
// others have no state bit); gives up after 500 ms.
void X11Input::settleButton(uint8_t button, bool pressed) {
  if (button < 1 || button > 5) return;
  const uint16_t bit = uint16_t(XCB_BUTTON_MASK_1 << (button - 1));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    if (!p || bool(p->mask & bit) == pressed || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void X11Input::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
  xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
}

namespace {

// Presses modifier keys and releases them, in reverse order, when it goes out
// of scope: whatever happens to the event between, nothing stays held.
class HeldKeys {
 public:
  explicit HeldKeys(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}
  ~HeldKeys() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(c_);
  }
  void hold(std::optional<xkb_keycode_t> kc) {
    if (!kc || *kc > 255 || std::find(held_.begin(), held_.end(), uint8_t(*kc)) != held_.end()) return;
    xcb_test_fake_input(c_, XCB_KEY_PRESS, uint8_t(*kc), XCB_CURRENT_TIME, root_, 0, 0, 0);
    held_.push_back(uint8_t(*kc));
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::vector<uint8_t> held_;
};

void holdModifiers(HeldKeys& held, const KeymapIndex* index, Modifiers m) {
  if (!index) return;
  if (m.has(Modifier::Shortcut) || m.has(Modifier::Control)) held.hold(index->modifierKey(ModifierKey::Control));
  if (m.has(Modifier::Shift)) held.hold(index->modifierKey(ModifierKey::Shift));
  if (m.has(Modifier::Alt)) held.hold(index->modifierKey(ModifierKey::Alt));
  if (m.has(Modifier::Super)) held.hold(index->modifierKey(ModifierKey::Super));
}

// X's buttons: left 1, middle 2, right 3.
std::optional<uint8_t> xButton(MouseButton b) {
  switch (b) {
    case MouseButton::Left:
      return 1;
    case MouseButton::Middle:
      return 2;
    case MouseButton::Right:
      return 3;
    case MouseButton::None:
      break;
  }
  return std::nullopt;
}

}  // namespace

X11Input::RootPoint X11Input::toRoot(Point p) {
  Rect main = mainDisplay();
  return {rootCoordinate(p.x + main.x), rootCoordinate(p.y + main.y)};
}

bool X11Input::postPointer(const PointerEvent& ev) {
  std::optional<uint8_t> button = xButton(ev.button);
  if (ev.phase != PointerPhase::Move && !button) return false;
  const RootPoint at = toRoot(ev.location);
  const int16_t x = at.x, y = at.y;
  const bool mods = !ev.modifiers.empty();
  if (mods) loadKeymap();
  HeldKeys held(c_, root_);
  holdModifiers(held, mods ? index_.get() : nullptr, ev.modifiers);
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  if (ev.phase == PointerPhase::Press) {
    int64_t pairs = clicks_.press(ev.button, x, y, ev.clickCount, std::chrono::steady_clock::now());
    for (int64_t i = 0; i < pairs; ++i) {
      fake(XCB_BUTTON_PRESS, *button, x, y);
      settleButton(*button, true);
      fake(XCB_BUTTON_RELEASE, *button, x, y);
      settleButton(*button, false);
    }
    fake(XCB_BUTTON_PRESS, *button, x, y);
    settleButton(*button, true);
    buttonsDown_.insert(*button);
  } else if (ev.phase == PointerPhase::Release) {
    clicks_.release(ev.button, std::chrono::steady_clock::now());
    fake(XCB_BUTTON_RELEASE, *button, x, y);
    settleButton(*button, false);
    buttonsDown_.erase(*button);
  }
  return true;
}

bool X11Input::postScroll(const ScrollEvent& ev) {
  const RootPoint at = toRoot(ev.location);
  const int16_t x = at.x, y = at.y;
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  WheelAccumulator::Steps s = wheel_.add(ev.dy, ev.dx);
  auto clicks = [&](int steps, uint8_t positive, uint8_t negative) {
    for (int i = 0; i < std::abs(steps); ++i) {
      fake(XCB_BUTTON_PRESS, steps > 0 ? positive : negative, x, y);
      fake(XCB_BUTTON_RELEASE, steps > 0 ? positive : negative, x, y);
    }
  };
  clicks(s.vertical, 4, 5);
  clicks(s.horizontal, 6, 7);
  return true;
}

bool X11Input::postKey(const KeyEvent& ev) {
  const bool down = ev.phase == KeyPhase::Press;
  if (!loadKeymap()) return false;
  xkb_keysym_t sym = 0;
  std::optional<KeyStroke> stroke;
  if (auto* c = std::get_if<char32_t>(&ev.key)) {
    sym = keysymForChar(*c);
    if (!sym) return false;
    stroke = index_->findChar(*c);
  } else {
    auto s = usKeysymForCode(std::get<std::string>(ev.key));
    if (!s) return false;
    sym = *s;
    stroke = index_->find(sym);
  }
  // A key code of ours found in a re-read keymap is still handled as ours,
  // so that its hold time is kept.
  if (stroke && spare_->known(stroke->keycode)) stroke.reset();
  if (!stroke) {
    std::optional<uint8_t> kc;
    if (down) {
      std::vector<uint32_t> empty(index_->emptyKeycodes().begin(), index_->emptyKeycodes().end());
      kc = spare_->acquire(sym, empty, kSpareKeyHold);
      startRestorer();
    } else {
      kc = spare_->holding(sym);
    }
    if (!kc) return false;
    stroke = KeyStroke{*kc, false, false};
  }
  {
    HeldKeys held(c_, root_);
    holdModifiers(held, index_.get(), ev.modifiers);
    if (stroke->shift) held.hold(index_->modifierKey(ModifierKey::Shift));
    if (stroke->level3) held.hold(index_->modifierKey(ModifierKey::Level3));
    uint8_t kc = uint8_t(stroke->keycode);
    fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, kc);
    if (down)
      keysDown_.insert(kc);
    else
      keysDown_.erase(kc);
  }
  return true;
}

void X11Input::startRestorer() {
  if (restorer_.joinable()) {
    restoreCv_.notify_all();
    return;
  }
  restorer_ = std::thread([this] { restoreLoop(); });
}

// Gives remapped key codes back once they have been idle for kSpareKeyHold.
void X11Input::restoreLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (spare_ && spare_->active() && c_ && !xcb_connection_has_error(c_)) {
      spare_->restoreIdle(kSpareKeyHold, keysDown_);
      restoreCv_.wait_for(lock, kSpareKeyHold / 4);
    } else {
      restoreCv_.wait(lock);
    }
  }
}

bool X11Input::post(EventSource*, const InputEvent& ev) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!open()) return false;
  drainEvents();
  bool made = false;
  if (auto* k = std::get_if<KeyEvent>(&ev))
    made = postKey(*k);
  else if (auto* s = std::get_if<ScrollEvent>(&ev))
    made = postScroll(*s);
  else
    made = postPointer(std::get<PointerEvent>(ev));
  // One round trip: the events have reached the server (and its clients'
  // queues) when post returns, and a dead connection shows here.
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return made && !xcb_connection_has_error(c_);
}

std::optional<Point> X11Input::mouseLocation() {
  xcb_connection_t* c = x_.conn();
  if (!c) return std::nullopt;
  Point root;
  {
    std::lock_guard<std::mutex> lock(pointerMu_);
    if (!motion_) motion_ = std::make_unique<PointerMotionWatch>();
    auto now = std::chrono::steady_clock::now();
    uint64_t moves = motion_->moves();
    if (lastRoot_ && motion_->working() && moves == motionSeen_ && now - lastRootAt_ < std::chrono::milliseconds(100)) {
      root = *lastRoot_;
    } else {
      XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr));
      if (!p) return std::nullopt;
      root = {double(p->root_x), double(p->root_y)};
      lastRoot_ = root;
      lastRootAt_ = now;
      motionSeen_ = moves;
    }
  }
  Rect main = mainDisplay();
  return Point{root.x - main.x, root.y - main.y};
}

std::shared_ptr<void> X11Input::watchPointer(std::function<void()> wake) {
  if (!x_.conn()) return nullptr;
  std::lock_guard<std::mutex> lock(pointerMu_);
  if (!motion_) motion_ = std::make_unique<PointerMotionWatch>();
  if (!motion_->working()) return nullptr;
  return motion_->addWatcher(std::move(wake));
}

}  // namespace lumaric
