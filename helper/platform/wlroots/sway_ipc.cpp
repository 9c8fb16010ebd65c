#include "platform/wlroots/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace lumaric {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kHeader = sizeof kMagic + 8;
constexpr int kTimeoutMs = 1000;
constexpr uint32_t kMaxReply = 64u << 20;

// Sends or receives `n` bytes within the deadline.
bool transfer(int fd, char* buf, size_t n, bool out, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < n) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, short(out ? POLLOUT : POLLIN), 0};
    if (::poll(&p, 1, left) <= 0) return false;
    ssize_t r = out ? ::send(fd, buf + done, n - done, MSG_NOSIGNAL) : ::recv(fd, buf + done, n - done, 0);
    if (r <= 0) {
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return false;
    }
    done += size_t(r);
  }
  return true;
}

}  // namespace

SwayIpc::SwayIpc(std::string socketPath) : path_(std::move(socketPath)) {
  if (path_.empty())
    if (const char* s = std::getenv("SWAYSOCK")) path_ = s;
}

SwayIpc::~SwayIpc() {
  if (fd_ >= 0) ::close(fd_);
}

int SwayIpc::release() {
  std::lock_guard g(mu_);
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool SwayIpc::connectLocked() {
  if (fd_ >= 0) return true;
  if (path_.empty() || path_.size() >= sizeof(sockaddr_un::sun_path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool SwayIpc::exchangeLocked(uint32_t type, const std::string& payload, std::string& reply) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  std::string msg(kMagic, sizeof kMagic);
  uint32_t len = uint32_t(payload.size());
  msg.append(reinterpret_cast<const char*>(&len), 4).append(reinterpret_cast<const char*>(&type), 4);
  msg += payload;
  if (!transfer(fd_, msg.data(), msg.size(), true, deadline)) return false;
  char head[kHeader];
  if (!transfer(fd_, head, kHeader, false, deadline)) return false;
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
  uint32_t replyLen = 0, replyType = 0;
  std::memcpy(&replyLen, head + sizeof kMagic, 4);
  std::memcpy(&replyType, head + sizeof kMagic + 4, 4);
  if (replyLen > kMaxReply || replyType != type) return false;
  reply.resize(replyLen);
  return transfer(fd_, reply.data(), replyLen, false, deadline);
}

std::optional<nlohmann::json> SwayIpc::request(uint32_t type, const std::string& payload) {
  std::string reply;
  {
    std::lock_guard g(mu_);
    bool ok = false;
    // A connection sway closed (a restart, a reload) is opened again once.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
      if (!connectLocked()) return std::nullopt;
      ok = exchangeLocked(type, payload, reply);
      if (!ok) {
        ::close(fd_);
        fd_ = -1;
      }
    }
    if (!ok) return std::nullopt;
  }
  auto j = nlohmann::json::parse(reply, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool SwayIpc::command(const std::string& commands) {
  auto r = request(swaymsg::kRunCommand, commands);
  if (!r || !r->is_array() || r->empty()) return false;
  for (const auto& one : *r)
    if (!one.is_object() || one.value("success", false) != true) return false;
  return true;
}

int subscribeSwayEvents(const std::string& socketPath, const std::string& types) {
  SwayIpc ipc(socketPath);
  auto r = ipc.request(2 /* SUBSCRIBE */, types);
  if (!r || !r->is_object() || r->value("success", false) != true) return -1;
  // The subscribed connection is handed over.
  int fd = ipc.release();
  return fd;
}

bool readSwayEvents(int fd, std::string& buffer, std::vector<nlohmann::json>& events) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    buffer.append(chunk, size_t(n));
    if (buffer.size() > kMaxReply) return false;
  }
  while (buffer.size() >= kHeader) {
    if (std::memcmp(buffer.data(), kMagic, sizeof kMagic) != 0) return false;
    uint32_t len = 0;
    std::memcpy(&len, buffer.data() + sizeof kMagic, 4);
    if (len > kMaxReply) return false;
    if (buffer.size() < kHeader + len) break;
    auto j = nlohmann::json::parse(buffer.begin() + kHeader, buffer.begin() + long(kHeader + len), nullptr, false);
    if (!j.is_discarded()) events.push_back(std::move(j));
    buffer.erase(0, kHeader + len);
  }
  return true;
}

std::string swayQuoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace lumaric
