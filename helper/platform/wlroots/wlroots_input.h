#pragma once
// Synthetic input on a wlroots compositor: one virtual pointer
// (zwlr_virtual_pointer_v1) and one virtual keyboard (zwp_virtual_keyboard_v1
// with the helper's own keymap, wayland_keymap.h) for the process, made with
// the event source. No protocol tells where the pointer is: mouseLocation
// has nothing.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/input.h"
#include "platform/linux/click_count.h"
#include "platform/linux/wheel.h"
#include "platform/wlroots/wayland_connection.h"
#include "platform/wlroots/wayland_keymap.h"
#include "platform/wlroots/wlroots_displays.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace lumaric {

class WlrootsInput : public Input {
 public:
  WlrootsInput(WaylandConnection& conn, WlrootsDisplays& displays) : conn_(conn), displays_(displays) {}
  ~WlrootsInput() override;
  // A source when both protocols are offered. The devices are made once,
  // with the first event posted, and warmed up: the keyboard's keymap and a
  // modifiers event go first (its first key is lost otherwise), and where
  // the seat had no pointer or keyboard before, the first event waits until
  // the clients have had time to take the new ones.
  std::shared_ptr<EventSource> createEventSource() override;
  // Pointer events: absolute motion over the layout of all outputs, then the
  // button (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE); a click count above 1 is
  // preceded by press and release pairs (click_count.h). Scrolls become
  // wheel steps (wheel.h) sent as discrete axis events. Keys are found by
  // key symbol in the uploaded keymap; characters it lacks are put on spare
  // key codes (the keymap uploaded again). Shortcut and Control hold
  // Control, Shift Shift, Alt Alt; all are released after the event. Each
  // post ends with a round trip: the compositor has the events when it
  // returns.
  bool post(EventSource* src, const InputEvent& ev) override;
  std::optional<Point> mouseLocation() override { return std::nullopt; }
  // Local activity as the compositor counts it: a pointer motion by nothing
  // from the virtual pointer restarts its idle timers (and so wakes a
  // display that an idle daemon turned off). False without the devices.
  bool nudge();

 private:
  bool open();  // under mu_
  bool uploadKeymap();
  void sendModifiers(bool always);
  bool postPointer(const PointerEvent& ev);
  bool postScroll(const ScrollEvent& ev);
  bool postKey(const KeyEvent& ev);
  bool moveTo(Point global);
  void key(xkb_keycode_t kc, bool down);
  void button(uint32_t code, bool down);
  uint32_t now();

  WaylandConnection& conn_;
  WlrootsDisplays& displays_;
  std::mutex mu_;
  bool tried_ = false;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::unique_ptr<WaylandKeymap> keymap_;
  // The keyboard's state as the compositor should see it: wlroots does not
  // work modifiers out from a virtual keyboard's keys, so every change is
  // sent (as wayvnc does).
  xkb_state* state_ = nullptr;
  xkb_mod_mask_t sentMods_[4] = {0, 0, 0, 0};
  std::chrono::steady_clock::time_point devicesReady_{};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  WheelAccumulator wheel_;
  ClickCounter clicks_;
  // Pressed by us and not released yet: released when the backend ends.
  std::set<xkb_keycode_t> keysDown_;
  std::set<uint32_t> buttonsDown_;
};

}  // namespace lumaric
