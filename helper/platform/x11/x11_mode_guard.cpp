#include "platform/x11/x11_mode_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_mode_switch.h"

extern char** environ;

namespace lumaric {
namespace {

// The guard's end of the socket pair, at a fixed number in the guard.
constexpr int kGuardFd = 3;
constexpr int kReadyTimeoutMs = 5000;
constexpr char kReady = 'R';

volatile std::sig_atomic_t termAsked = 0;
void onTerm(int) { termAsked = 1; }

// Drops this guard and guards whose window is gone from the list; true when
// other live guards remain.
bool othersRemain(xcb_connection_t* c, xcb_window_t root, xcb_window_t self) {
  std::vector<uint32_t> kept;
  for (uint32_t w : x11modes::readGuards(c, root)) {
    if (w == self || std::find(kept.begin(), kept.end(), w) != kept.end()) continue;
    XReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (a) kept.push_back(w);
  }
  x11modes::writeGuards(c, root, kept);
  return !kept.empty();
}

void restore(xcb_connection_t* c, xcb_window_t root, xcb_window_t self) {
  {
    x11modes::ServerGrab grab(c);
    if (othersRemain(c, root, self)) return;
    for (const auto& o : x11modes::readOriginals(c, root)) x11modes::setOutputMode(c, root, o.output, o.mode);
    x11modes::writeOriginals(c, root, {});
  }
  x11modes::sync(c);
}

}  // namespace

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
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], kGuardFd);  // clears close-on-exec, also when equal
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = "lumaric-mode-guard", arg = kModeGuardArg;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return false;
  }
  char b = 0;
  pollfd p{sv[0], POLLIN, 0};
  int n;
  do n = poll(&p, 1, kReadyTimeoutMs);
  while (n < 0 && errno == EINTR);
  ssize_t got = n > 0 ? read(sv[0], &b, 1) : 0;
  if (got != 1 || b != kReady) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    return false;
  }
  sock_ = sv[0];
  pid_ = pid;
  return true;
}

int runX11ModeGuard() {
  close_range(kGuardFd + 1, ~0U, 0);
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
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

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (!c || xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return 1;
  const xcb_window_t root = it.data->root;

  // The guard's mark: an unmapped input-only window, gone with the connection.
  const xcb_window_t self = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  xcb_create_window(c, 0, self, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  {
    x11modes::ServerGrab grab(c);
    auto guards = x11modes::readGuards(c, root);
    guards.push_back(self);
    x11modes::writeGuards(c, root, guards);
  }
  x11modes::sync(c);
  if (xcb_connection_has_error(c) || write(kGuardFd, &kReady, 1) != 1) return 1;

  pollfd fds[2] = {{kGuardFd, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    if (termAsked) break;
    int n = ppoll(fds, 2, nullptr, &waitMask);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char buf[64];
      ssize_t got = read(kGuardFd, buf, sizeof buf);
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

}  // namespace lumaric
