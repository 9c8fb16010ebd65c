#include "platform/x11/x11_clipboard_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"

namespace lumaric {
namespace {

// Leaves the parent's session, streams and descriptors behind: a parent
// reading our standard output must see it close when the parent ends, not
// when we do.
void detach(std::vector<int> keep) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2 && std::find(keep.begin(), keep.end(), null) == keep.end()) close(null);
  }
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < 3) continue;
    if (static_cast<unsigned>(fd) > from) close_range(from, fd - 1, 0);
    from = fd + 1;
  }
  close_range(from, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
}

// Owns CLIPBOARD with `content` and serves it until it is taken; tells
// `readyFd` (when given) whether it got the selection.
[[noreturn]] void runKeeper(const SelectionContent& content, int readyFd) {
  SelectionServer server;
  const bool ok = server.ok() && server.own(content);
  if (readyFd >= 0) {
    char b = ok ? 'R' : 'F';
    (void)!write(readyFd, &b, 1);
    close(readyFd);
  }
  if (ok) server.waitUntilCleared();
  _exit(0);
}

[[noreturn]] void runGuard(const SelectionContent& content, int fd, xcb_window_t ours) {
  char b = 0;
  ssize_t n;
  do n = recv(fd, &b, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 1) _exit(0);  // disarmed
  close(fd);
  // The parent has ended; the server drops its ownership when it sees the
  // connection close, which may come a moment after we see the socket close.
  SelectionReader reader;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::optional<xcb_window_t> owner;
  for (;;) {
    owner = reader.owner();
    if (!owner || *owner != ours || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!owner || *owner != XCB_NONE) _exit(0);  // somebody else's contents now
  runKeeper(content, -1);
}

}  // namespace

bool startClipboardKeeper(const SelectionContent& content) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return false;
  }
  if (pid == 0) {
    // Forked twice, so that the keeper is nobody's child to reap.
    detach({p[1]});
    pid_t keeper = fork();
    if (keeper != 0) _exit(keeper < 0 ? 1 : 0);
    runKeeper(content, p[1]);
  }
  close(p[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  char b = 0;
  pollfd pfd{p[0], POLLIN, 0};
  bool ok = poll(&pfd, 1, 3000) == 1 && read(p[0], &b, 1) == 1 && b == 'R';
  close(p[0]);
  return ok;
}

bool RestoreGuard::arm(const SelectionContent& content, xcb_window_t ours) {
  disarm();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (pid == 0) {
    detach({sv[1]});
    runGuard(content, sv[1], ours);
  }
  close(sv[1]);
  pid_ = pid;
  fd_ = sv[0];
  return true;
}

void RestoreGuard::disarm() {
  if (pid_ <= 0) return;
  const char b = 'D';
  (void)send(fd_, &b, 1, MSG_NOSIGNAL);
  close(fd_);
  fd_ = -1;
  // The child ends as soon as it reads the byte; give it a second.
  for (int i = 0; i < 100; ++i) {
    pid_t r = waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace lumaric
