#pragma once
// Synthetic input through XTest, and the pointer location.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/geometry.h"
#include "platform/input.h"
#include "platform/x11/x11_connection.h"
#include "platform/linux/click_count.h"
#include "platform/linux/keymap.h"
#include "platform/linux/wheel.h"
#include "platform/x11/x11_pointer_watch.h"
#include "platform/x11/x11_spare_keys.h"

namespace lumaric {

class X11Input : public Input {
 public:
  explicit X11Input(X11Connection& x) : x_(x) {}
  ~X11Input() override;
  // A source only when the server has XTest. Opening the input connection
  // also restores key codes that an earlier, killed helper left remapped.
  std::shared_ptr<EventSource> createEventSource() override;
  // Pointer events: XTest motion to the point in root coordinates, then the
  // button (left 1, middle 2, right 3). X has no click count: a press with a
  // count above 1 is preceded by press and release pairs at the same point
  // (click_count.h), each waited for until the server shows it; a release is
  // one release whatever its count. Drags are motion while the button is
  // held. Scrolls become wheel steps (wheel.h). Keys are found by key symbol
  // in the server's current keymap (keymap.h); characters no key gives are
  // typed on a spare key code (x11_spare_keys.h). Shortcut and Control hold
  // Control, Shift Shift, Alt Alt (Mod1). False without a connection or
  // XTest, for a press, release or drag of no button, for an unknown key
  // name, and when the connection fails.
  bool post(EventSource* src, const InputEvent& ev) override;
  std::optional<Point> mouseLocation() override;
  // XInput 2 raw motion (devices and XTest) and XFixes cursor changes; warps
  // make neither. Nothing without XInput 2.
  std::shared_ptr<void> watchPointer(std::function<void()> wake) override;

 private:
  bool open();  // under mu_
  Rect mainDisplay();
  struct RootPoint {
    int16_t x, y;
  };
  RootPoint toRoot(Point global);                   // the root window's coordinates of a global point
  void drainEvents();                               // under mu_
  bool loadKeymap();                                // under mu_
  void settleButton(uint8_t button, bool pressed);  // under mu_
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
  bool postPointer(const PointerEvent& ev);
  bool postScroll(const ScrollEvent& ev);
  bool postKey(const KeyEvent& ev);
  void startRestorer();  // under mu_
  void restoreLoop();

  X11Connection& x_;
  // The main display's rectangle, re-read at most once a second: the pointer
  // is sampled about 60 times a second and the layout rarely changes.
  std::mutex mainMu_;
  Rect main_;
  std::chrono::steady_clock::time_point mainRead_{};
  // A still pointer is answered from the last reading; it is read again on
  // motion, and at least ten times a second for warps, which make no motion.
  std::mutex pointerMu_;
  std::unique_ptr<PointerMotionWatch> motion_;
  uint64_t motionSeen_ = 0;
  std::optional<Point> lastRoot_;
  std::chrono::steady_clock::time_point lastRootAt_{};

  // Injection has a connection of its own: it listens for keymap changes
  // and takes server grabs without holding up the shared one.
  std::mutex mu_;
  bool tried_ = false;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool xtest_ = false;
  int32_t keyboard_ = -1;  // the XKB core keyboard device, -1 without XKB
  uint8_t xkbEvent_ = 0;   // the first event code of XKB
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::unique_ptr<KeymapIndex> index_;
  bool keymapStale_ = true;
  std::unique_ptr<SpareKeys> spare_;
  WheelAccumulator wheel_;  // under mu_, as the rest of this connection's state
  // Keys and buttons pressed by us and not released yet: released when the
  // backend ends so that nothing stays held.
  std::set<uint8_t> keysDown_, buttonsDown_;
  ClickCounter clicks_;

  std::thread restorer_;
  std::condition_variable restoreCv_;
  bool stopping_ = false;
};

}  // namespace lumaric
