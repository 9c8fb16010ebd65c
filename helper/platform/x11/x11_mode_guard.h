#pragma once
// X has no mode change "for this application only", so the helper starts a
// restore guard before its first switch: a guard process
// (platform/linux/guard_process.h: the same executable run again, in its own
// session, its standard streams on /dev/null). It has its own X connection
// and holds one end of a socket pair whose other end only the helper holds.
// However the helper ends (end of input, a signal, SIGKILL, a crash) the
// kernel closes that end, and the guard at once puts back every mode
// recorded in _LUMARIC_ORIGINAL_MODE, unless another helper's guard is still
// live: then the last guard to end restores. SIGTERM sent to the guard
// itself restores too. When the X server goes away first, the guard ends and
// does nothing.
//
// A guard is ready once it is listed in _LUMARIC_MODE_GUARDS with its window
// marked by its process (x11_mode_switch.h); a guard that could not be
// listed never says it is ready, and one whose helper is gone before it
// could say so takes its entry out again on the way out (restoring, when it
// was the last). Entries of guards that ended without that (SIGKILL) name a
// window that is gone or belongs to some other client by now, or a process
// that has ended: every guard drops such entries when it lists itself and
// when it ends, and never counts them as live.
#include <sys/types.h>

#include <mutex>

#include "platform/linux/guard_process.h"

namespace lumaric {

// argv[1] of the guard process.
inline constexpr const char* kModeGuardArg = "--x11-mode-guard";

class X11ModeGuard {
 public:
  // Makes sure this process's guard runs and has registered itself in
  // _LUMARIC_MODE_GUARDS (waits up to 5 seconds for it); starts a new one
  // when an earlier guard has ended. False when none could be started. Any
  // thread.
  bool ensure();

 private:
  std::mutex mu_;
  int sock_ = -1;
  pid_t pid_ = 0;
};

// The guard role (for guard::dispatch).
extern const guard::Role kModeGuardRole;

}  // namespace lumaric
