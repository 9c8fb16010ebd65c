#include "platform/x11/x11_mode_guard.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <xcb/xcb.h>

#include "platform/linux/proc_stat.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_mode_switch.h"

namespace lumaric {
namespace {

constexpr auto kModeGuardReady = std::chrono::seconds(5);

volatile std::sig_atomic_t termAsked = 0;
void onTerm(int) { termAsked = 1; }

// Whether window `w` is a live guard's: it carries a mark, and the process
// the mark names runs and started when the mark says.
bool liveGuard(xcb_connection_t* c, xcb_window_t w) {
  auto p = x11modes::readGuardProcess(c, w);
  return p && processIs(pid_t(p->pid), p->start);
}

// The listed guards that are live, once each, leaving out `self`; writes
// that list back with `self` appended when `withSelf`. Under a server grab.
std::vector<uint32_t> pruneGuards(xcb_connection_t* c, xcb_window_t root, xcb_window_t self, bool withSelf) {
  std::vector<uint32_t> kept;
  for (uint32_t w : x11modes::readGuards(c, root)) {
    if (w == self || std::find(kept.begin(), kept.end(), w) != kept.end()) continue;
    if (liveGuard(c, w)) kept.push_back(w);
  }
  std::vector<uint32_t> written = kept;
  if (withSelf) written.push_back(self);
  x11modes::writeGuards(c, root, written);
  return kept;
}

// Takes this guard out of the list and, when no live guard remains, puts
// every recorded mode back.
void restore(xcb_connection_t* c, xcb_window_t root, xcb_window_t self) {
  {
    x11modes::ServerGrab grab(c);
    if (!pruneGuards(c, root, self, false).empty()) return;
    for (const auto& o : x11modes::readOriginals(c, root)) x11modes::setOutputMode(c, root, o.output, o.mode);
    x11modes::writeOriginals(c, root, {});
  }
  x11modes::sync(c);
}

int modeGuardMain(int channel) {
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  // SIGTERM stays blocked except inside ppoll, so that it cannot slip in
  // between the check and the wait.
  struct sigaction sa {};
  sa.sa_handler = onTerm;
  sigaction(SIGTERM, &sa, nullptr);
  sigset_t term, waitMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &waitMask);
  sigdelset(&waitMask, SIGTERM);

  // What marks this guard as the live one: its process and start time.
  auto me = readProcStat(getpid());
  if (!me) return 1;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (!c || xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return 1;
  const xcb_window_t root = it.data->root;

  // The guard's mark: an unmapped input-only window, gone with the
  // connection, naming this process.
  const xcb_window_t self = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  xcb_create_window(c, 0, self, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  x11modes::writeGuardProcess(c, self, {uint32_t(getpid()), me->startTime});
  {
    x11modes::ServerGrab grab(c);
    pruneGuards(c, root, self, true);
  }
  x11modes::sync(c);
  if (xcb_connection_has_error(c)) return 1;  // listed or not, its window is gone
  // A helper that is gone before it heard us never switched a mode through
  // this guard; the guard leaves as at any other end all the same: out of
  // the list, restoring when no live guard remains (another helper's modes
  // may have waited for a last guard).
  bool parentGone = !guard::tellReady(channel);

  pollfd fds[2] = {{channel, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  while (!parentGone) {
    if (termAsked) break;
    int n = ppoll(fds, 2, nullptr, &waitMask);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char buf[64];
      ssize_t got = read(channel, buf, sizeof buf);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;  // the helper has ended
    }
    if (fds[1].revents) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
      if (xcb_connection_has_error(c)) {
        // The server is gone, and with it every mode to put back.
        xcb_disconnect(c);
        return 0;
      }
    }
  }
  restore(c, root, self);
  xcb_disconnect(c);
  return 0;
}

}  // namespace

const guard::Role kModeGuardRole{kModeGuardArg, "lumaric-mode-guard", modeGuardMain};

bool X11ModeGuard::ensure() {
  std::lock_guard g(mu_);
  if (sock_ >= 0) {
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) return true;  // nothing to read and no hang-up: it runs
    close(sock_);                          // it ended (readable means end of file here)
    sock_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, WNOHANG);
    pid_ = 0;
  }
  auto started = guard::spawn(kModeGuardRole);
  if (!started) return false;
  if (!guard::awaitReady(started->fd, kModeGuardReady)) {
    // Killed unlisted, or listed under a process that is gone: either way
    // never a live guard.
    guard::abandon(*started);
    return false;
  }
  sock_ = started->fd;
  pid_ = started->pid;
  return true;
}

}  // namespace lumaric
