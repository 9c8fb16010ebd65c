#pragma once
// X has no mode change "for this application only", so the helper starts a
// restore guard before its first switch: the same executable run again as a
// process of its own (its own session, so terminal and process-group signals
// do not reach it; standard streams on /dev/null so that it never holds the
// helper's pipes open). It has its own X connection and holds one end of a
// socket pair whose other end only the helper holds (close-on-exec). However
// the helper ends (end of input, a signal, SIGKILL, a crash) the kernel
// closes that end, and the guard at once puts back every mode recorded in
// _LUMARIC_ORIGINAL_MODE, unless another helper's guard is still live: then
// the last guard to end restores. SIGTERM sent to the guard itself restores
// too. When the X server goes away first, the guard ends and does nothing.
#include <sys/types.h>

#include <mutex>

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

// The guard process's whole life; main() calls it when argv[1] is
// kModeGuardArg and returns its status.
int runX11ModeGuard();

}  // namespace lumaric
