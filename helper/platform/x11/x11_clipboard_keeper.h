#pragma once
// Processes that keep the clipboard alive beyond the helper. On X11 a
// selection lives only as long as its owner's connection, so contents that
// must outlive the helper are served by a small detached process: a guard
// process (platform/linux/guard_process.h, the helper's own executable
// started again), with a connection of its own, that serves until another
// client takes the selection, the way xclip does. The contents go to it over
// its channel, never on its command line: one frame, holding (the restore
// guard's only) the window that owns CLIPBOARD for us, then the number of
// targets and for each its name, its property type and its bytes.
#include <optional>
#include <string>

#include <sys/types.h>

#include <xcb/xcb.h>

#include "platform/linux/guard_process.h"
#include "platform/x11/x11_selection_content.h"

namespace lumaric {

// Starts a keeper that takes CLIPBOARD with `content`. Returns once the
// keeper owns it (true), or when it could not within 3 s (false). The
// keeper is nobody's child: the process started here forks it off and ends
// at once.
bool startClipboardKeeper(const SelectionContent& content);

// Puts `content` back on CLIPBOARD should this process end while armed,
// however it ends (also by SIGKILL). A guard process holds the content and
// the other end of a socket pair; when the socket closes without a disarm,
// it waits until the window `ours` no longer owns CLIPBOARD, and if the
// selection then has no owner (it died with us) the guard takes it and
// becomes a keeper. If another client owns it by then, it leaves it alone.
class RestoreGuard {
 public:
  RestoreGuard() = default;
  // An armed guard stays armed: ending the process is what it watches for.
  ~RestoreGuard() = default;
  RestoreGuard(const RestoreGuard&) = delete;
  RestoreGuard& operator=(const RestoreGuard&) = delete;

  // Replaces any armed guard. False when no guard could be started or given
  // the content. Returns once the content is on the guard's channel: the
  // socket keeps it for the guard even should we end before the guard has
  // read it, so this does not wait for the guard's start.
  bool arm(const SelectionContent& content, xcb_window_t ours);
  // Tells the guard to end and reaps it; nothing when not armed.
  void disarm() { held_.disarm(); }
  bool armed() const { return held_.armed(); }

 private:
  guard::ArmedGuard held_;
};

// The guard roles (for guard::dispatch).
extern const guard::Role kClipboardKeeperRole;
extern const guard::Role kClipboardGuardRole;

// The contents as a frame's fields, and back; nothing for a frame that is
// not such contents (cut short, or with bytes left over).
void putContent(guard::FrameWriter& w, const SelectionContent& content);
std::optional<SelectionContent> takeContent(guard::FrameReader& r);

}  // namespace lumaric
