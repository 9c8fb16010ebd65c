#pragma once
// Synthetic input on GNOME through the process's mutter remote-desktop
// session (remote_session.h): absolute pointer motion against the monitor's
// stream, evdev buttons, discrete axis steps, and keys by evdev key code from
// the session's keyboard layout (org.gnome.desktop.input-sources, compiled
// with xkbcommon). mutter takes no keymap of ours: a character the layout
// lacks is pasted through the session's clipboard (the user's contents put
// back after it). The pointer location comes from our shell extension.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/gnome/pipewire_capture.h"
#include "platform/gnome/remote_session.h"
#include "platform/gnome/shell_windows.h"
#include "platform/input.h"
#include "platform/linux/click_count.h"
#include "platform/linux/keymap.h"
#include "platform/linux/wheel.h"

namespace lumaric {

class GnomePasteboard;

// The XKB names of the session's first input source ("us", "de" with
// variant "nodeadkeys", ...) and its options; US when GNOME's settings are
// not installed.
xkb_rule_names sessionKeymapNames(std::string& layout, std::string& variant, std::string& options);

class GnomeInput : public Input {
 public:
  GnomeInput(RemoteSession& session, ShellWindows& shell, GnomePasteboard& pasteboard, CursorTracker& cursor)
      : session_(session), shell_(shell), pasteboard_(pasteboard), cursor_(cursor) {}
  ~GnomeInput() override;
  std::shared_ptr<EventSource> createEventSource() override;
  bool post(EventSource* src, const InputEvent& ev) override;
  // From the cursor metadata of a running display stream, else from the
  // shell extension; nothing without either.
  std::optional<Point> mouseLocation() override;

 private:
  bool ready();  // under mu_
  bool postPointer(const PointerEvent& ev);
  bool postScroll(const ScrollEvent& ev);
  bool postKey(const KeyEvent& ev);
  bool pasteChar(char32_t c);
  void key(xkb_keycode_t kc, bool down);

  RemoteSession& session_;
  ShellWindows& shell_;
  GnomePasteboard& pasteboard_;
  CursorTracker& cursor_;
  std::mutex mu_;
  std::unique_ptr<KeymapIndex> keys_;
  bool keymapTried_ = false;
  WheelAccumulator wheel_;
  ClickCounter clicks_;
  std::set<xkb_keycode_t> keysDown_;
  std::set<int32_t> buttonsDown_;
  std::optional<Point> lastAt_;  // where the last posted event put the pointer
  bool unsettled_ = false;       // moved since mutter last found the surface under it
};

}  // namespace lumaric
