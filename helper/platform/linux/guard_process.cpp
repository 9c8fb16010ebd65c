#include "platform/linux/guard_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace lumaric::guard {
namespace {

std::atomic<bool> dispatches{false};

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable (or has hung up); false at the deadline.
bool readable(int fd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int wait = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait = int(std::clamp<int64_t>(left, 0, INT32_MAX));
    }
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n > 0) return true;
    if (n == 0 && (!deadline || Clock::now() >= *deadline)) return false;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Exactly `size` bytes, or false (end of file, an error, the deadline).
bool readAll(int fd, char* out, size_t size, std::optional<Clock::time_point> deadline) {
  while (size > 0) {
    if (!readable(fd, deadline)) return false;
    ssize_t n = recv(fd, out, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    out += n;
    size -= size_t(n);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

void putU32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

uint32_t getU32(const char* b) {
  auto u = [&](int i) { return uint32_t(uint8_t(b[i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

}  // namespace

std::optional<int> dispatch(int argc, char** argv, std::span<const Role* const> roles) {
  dispatches = true;
  if (argc != 2) return std::nullopt;
  for (const Role* r : roles)
    if (std::strcmp(argv[1], r->arg) == 0) {
      signal(SIGPIPE, SIG_IGN);
      return r->run(kChannelFd);
    }
  return std::nullopt;
}

std::optional<Started> spawn(const Role& role) {
  if (!dispatches) return std::nullopt;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 onto the fixed number clears close-on-exec there, also when the
  // numbers are equal (glibc does that case on purpose).
  posix_spawn_file_actions_adddup2(&fa, sv[1], kChannelFd);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else: descriptors the helper opened without close-on-exec (or
  // that a library did) stay behind.
  posix_spawn_file_actions_addclosefrom_np(&fa, kChannelFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = role.name, arg = role.arg;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return std::nullopt;
  }
  return Started{pid, sv[0]};
}

bool sendFrame(int fd, std::string_view payload) {
  if (payload.size() > kMaxFrame) return false;
  std::string head;
  putU32(head, uint32_t(payload.size()));
  return writeAll(fd, head.data(), head.size()) && writeAll(fd, payload.data(), payload.size());
}

std::optional<std::string> receiveFrame(int fd, size_t max, std::optional<std::chrono::milliseconds> timeout) {
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  char head[4];
  if (!readAll(fd, head, 4, deadline)) return std::nullopt;
  const uint32_t size = getU32(head);
  if (size > max) return std::nullopt;
  std::string out(size, '\0');
  if (!readAll(fd, out.data(), size, deadline)) return std::nullopt;
  return out;
}

bool tellReady(int channel) { return sendFrame(channel, {}); }

int keeperEntry(int channel, std::chrono::milliseconds timeout, const std::function<int(FrameReader&)>& serve) {
  pid_t keeper = fork();
  if (keeper != 0) _exit(keeper < 0 ? 1 : 0);
  auto frame = receiveFrame(channel, kMaxFrame, timeout);
  if (!frame) return 0;
  FrameReader r(*frame);
  return serve(r);
}

bool awaitReady(int fd, std::chrono::milliseconds timeout) {
  auto f = receiveFrame(fd, 0, timeout);
  return f && f->empty();
}

void abandon(Started& g) {
  if (g.pid > 0) {
    kill(g.pid, SIGKILL);
    while (waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (g.fd >= 0) close(g.fd);
  g = {};
}

void dismiss(Started& g) {
  if (g.pid <= 0) return;
  sendFrame(g.fd, {});
  close(g.fd);
  g.fd = -1;
  for (int i = 0; i < 100; ++i) {
    pid_t r = waitpid(g.pid, nullptr, WNOHANG);
    if (r == g.pid || (r < 0 && errno == ECHILD)) {
      g = {};
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  abandon(g);
}

bool startKeeper(const Role& role, std::string_view frame, std::chrono::milliseconds timeout) {
  auto g = spawn(role);
  if (!g) return false;
  const bool sent = sendFrame(g->fd, frame);
  // The process started ends as soon as it has forked the keeper off.
  while (waitpid(g->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  const bool ok = sent && awaitReady(g->fd, timeout);
  close(g->fd);
  return ok;
}

bool ArmedGuard::arm(const Role& role, std::string_view frame, std::optional<std::chrono::milliseconds> ready) {
  disarm();
  auto g = spawn(role);
  if (!g) return false;
  if (!sendFrame(g->fd, frame) || (ready && !awaitReady(g->fd, *ready))) {
    abandon(*g);
    return false;
  }
  held_ = *g;
  return true;
}

FrameWriter& FrameWriter::u32(uint32_t v) {
  putU32(data_, v);
  return *this;
}

FrameWriter& FrameWriter::bytes(std::string_view s) {
  putU32(data_, uint32_t(s.size()));
  data_.append(s);
  return *this;
}

bool FrameReader::u32(uint32_t& v) {
  if (data_.size() < 4) return false;
  v = getU32(data_.data());
  data_.remove_prefix(4);
  return true;
}

bool FrameReader::bytes(std::string& s) {
  uint32_t n = 0;
  if (!u32(n) || data_.size() < n) return false;
  s.assign(data_.substr(0, n));
  data_.remove_prefix(n);
  return true;
}

}  // namespace lumaric::guard
