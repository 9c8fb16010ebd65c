#pragma once
// Processes that keep the clipboard alive beyond the helper. On X11 a
// selection lives only as long as its owner's connection, so contents that
// must outlive the helper are served by a small detached child: its own
// session, standard streams on /dev/null, no other inherited descriptors, a
// connection of its own. It runs our own code (fork without exec) and serves
// until another client takes the selection, the way xclip does.
#include <sys/types.h>

#include <xcb/xcb.h>

#include "platform/x11/x11_selection_content.h"

namespace lumaric {

// Starts a keeper that takes CLIPBOARD with `content`. Returns once the
// keeper owns it (true), or when it could not within 3 s (false).
bool startClipboardKeeper(const SelectionContent& content);

// Puts `content` back on CLIPBOARD should this process end while armed,
// however it ends (also by SIGKILL). A forked child holds the content and one
// end of a socket pair; when the socket closes without a disarm, it waits
// until the window `ours` no longer owns CLIPBOARD, and if the selection then
// has no owner (it died with us) the child takes it and becomes a keeper. If
// another client owns it by then, the child leaves it alone.
class RestoreGuard {
 public:
  RestoreGuard() = default;
  // An armed guard stays armed: ending the process is what it watches for.
  ~RestoreGuard() = default;
  RestoreGuard(const RestoreGuard&) = delete;
  RestoreGuard& operator=(const RestoreGuard&) = delete;

  // Replaces any armed guard. False when no child could be started.
  bool arm(const SelectionContent& content, xcb_window_t ours);
  // Tells the child to end and reaps it; nothing when not armed.
  void disarm();
  bool armed() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace lumaric
