#pragma once
// The guard processes of the wlroots backend (platform/linux/guard_process.h:
// the helper's own executable started again with a role argument, told of
// the helper's end by its channel):
//   - the clipboard keeper serves contents that must outlive the helper
//     (a Wayland selection dies with its client) until another client takes
//     the selection;
//   - the clipboard guard puts the user's contents back should the helper end
//     while a paste holds the clipboard (SIGKILL included), then keeps them;
//   - the mode guard puts the outputs' modes back when the last helper that
//     switched them ends.
// Contents go over the channel in one frame: the number of types, then each
// MIME type and its bytes.
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

#include "platform/linux/guard_process.h"
#include "platform/wlroots/data_control.h"

namespace lumaric {

std::span<const guard::Role* const> wlrootsGuardRoles();

// Starts a keeper that takes the selection with `content`; true once it
// holds it (within 3 s). The keeper is nobody's child.
bool startWlrootsClipboardKeeper(const MimeContent& content);

// Puts `content` back on the clipboard should this process end while armed.
class WlrootsRestoreGuard {
 public:
  WlrootsRestoreGuard() = default;
  ~WlrootsRestoreGuard() = default;  // an armed guard stays armed: our end is what it watches for
  WlrootsRestoreGuard(const WlrootsRestoreGuard&) = delete;
  WlrootsRestoreGuard& operator=(const WlrootsRestoreGuard&) = delete;
  // Replaces any armed guard; returns once the guard is ready (it watches
  // the selection from then on). False when none could be started.
  bool arm(const MimeContent& content);
  // Tells the guard to end and reaps it; nothing when not armed.
  void disarm() { held_.disarm(); }

 private:
  guard::ArmedGuard held_;
};

// The record the mode guards of one compositor share (a file beside its
// sockets, under a lock): each output's mode before the first helper switched
// it, and the live guards. The last guard to end puts the modes back.
namespace wlrootsmodes {
struct Mode {
  int width = 0, height = 0, refresh = 0;
};
// The mode the output had before a helper switched it, while one is in force.
std::optional<Mode> original(const std::string& output);
// Records `mode` as the output's original unless one is recorded.
void noteOriginal(const std::string& output, const Mode& mode);
// Forgets the output's original (it is back in it).
void forget(const std::string& output);
// The sway command that switches `output` to `mode`.
std::string modeCommand(const std::string& output, const Mode& mode);
}  // namespace wlrootsmodes

// Makes sure this process's mode guard runs and has listed itself (waits up
// to 5 s). Any thread.
bool ensureWlrootsModeGuard();

}  // namespace lumaric
