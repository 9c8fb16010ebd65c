#include "platform/wlroots/wlroots_guards.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/linux/proc_stat.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wayland_connection.h"

namespace lumaric {
namespace {

constexpr auto kKeeperReady = std::chrono::seconds(3);
constexpr uint32_t kMaxTypes = 4096;

void putContent(guard::FrameWriter& w, const MimeContent& content) {
  w.u32(uint32_t(content.size()));
  for (const auto& [type, bytes] : content) w.bytes(type).bytes(bytes);
}

std::optional<MimeContent> takeContent(guard::FrameReader& r) {
  uint32_t n = 0;
  if (!r.u32(n) || n > kMaxTypes) return std::nullopt;
  MimeContent content(n);
  for (auto& [type, bytes] : content)
    if (!r.bytes(type) || !r.bytes(bytes)) return std::nullopt;
  if (!r.atEnd()) return std::nullopt;
  return content;
}

// Takes the selection with `content` on a connection of its own and serves
// it until another client takes it; tells `channel` (when given) once it
// holds it.
int runKeeper(const MimeContent& content, int channel) {
  WaylandConnection conn;
  DataControl clip(conn);
  const bool ok = clip.ok() && clip.own(content);
  if (channel >= 0) {
    if (ok) guard::tellReady(channel);
    close(channel);
  }
  if (ok) clip.waitTakenOver(-1);
  return 0;
}

int keeperMain(int channel) {
  return guard::keeperEntry(channel, kKeeperReady, [channel](guard::FrameReader& r) {
    auto content = takeContent(r);
    return content ? runKeeper(*content, channel) : 1;
  });
}

std::vector<std::string> typesOf(const MimeContent& content) {
  std::vector<std::string> types;
  for (const auto& entry : content) types.push_back(entry.first);
  return types;
}

// Whether the selection is a paste of a helper (its transient marker).
bool isPaste(const std::vector<std::string>& types) {
  return std::find(types.begin(), types.end(), pbtype::kTransient) != types.end();
}

int guardMain(int channel) {
  auto frame = guard::receiveFrame(channel);
  if (!frame) return 0;  // the parent ended before it said what to keep
  guard::FrameReader r(*frame);
  auto content = takeContent(r);
  if (!content) return 1;
  // Watching the selection from before the parent can end.
  WaylandConnection conn;
  DataControl clip(conn);
  if (!clip.ok()) return 1;
  guard::tellReady(channel);
  // A frame is the parent's disarm; end of file means it has ended.
  if (guard::receiveFrame(channel)) return 0;
  close(channel);
  // The compositor drops the dead parent's selection once it sees its
  // connection close, which may come a moment after we see the channel close.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    auto now = clip.offeredTypes();
    if (!now) return 1;
    if (now->empty()) return runKeeper(*content, -1);  // it died with the parent: put back
    // Our parent's own restored contents or its paste: still the parent's
    // until the compositor notices; anything else is somebody else's now.
    if (!isPaste(*now) && *now != typesOf(*content)) return 0;
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- modes -----------------------------------------------------------------

volatile std::sig_atomic_t termAsked = 0;
void onTerm(int) { termAsked = 1; }

// The record file of this compositor, beside its sockets.
std::string recordPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string sock = std::getenv("SWAYSOCK") ? std::getenv("SWAYSOCK") : "";
  std::string key;
  for (char c : sock.substr(sock.rfind('/') + 1)) key += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return std::string(dir && dir[0] ? dir : "/tmp") + "/lumaric-modes-" + key + ".json";
}

// The record under its lock for the life of the object; written back by save().
class Record {
 public:
  Record() : path_(recordPath()) {
    fd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
    std::ifstream f(path_);
    if (f) data_ = nlohmann::json::parse(f, nullptr, false);
    if (!data_.is_object()) data_ = nlohmann::json::object();
    if (!data_["outputs"].is_object()) data_["outputs"] = nlohmann::json::object();
    if (!data_["guards"].is_array()) data_["guards"] = nlohmann::json::array();
  }
  ~Record() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
  }
  nlohmann::json& data() { return data_; }
  // Drops guards that have ended; true when a live one remains.
  bool pruneGuards() {
    nlohmann::json live = nlohmann::json::array();
    for (const auto& g : data_["guards"])
      if (g.is_array() && g.size() == 2 && g[0].is_number_integer() && g[1].is_number_unsigned() &&
          processIs(pid_t(g[0].get<int64_t>()), g[1].get<uint64_t>()))
        live.push_back(g);
    data_["guards"] = live;
    return !live.empty();
  }
  void save() {
    std::string tmp = path_ + ".new";
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << data_.dump();
    }
    ::rename(tmp.c_str(), path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  nlohmann::json data_;
};

void restoreAll(Record& rec) {
  SwayIpc ipc;
  for (const auto& [name, m] : rec.data()["outputs"].items())
    ipc.command(wlrootsmodes::modeCommand(name, {m.value("w", 0), m.value("h", 0), m.value("refresh", 0)}));
  rec.data()["outputs"] = nlohmann::json::object();
}

int modeGuardMain(int channel) {
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = onTerm;
  sigaction(SIGTERM, &sa, nullptr);
  auto me = readProcStat(getpid());
  if (!me) return 1;
  {
    Record rec;
    rec.pruneGuards();
    rec.data()["guards"].push_back({int64_t(getpid()), me->startTime});
    rec.save();
  }
  bool parentGone = !guard::tellReady(channel);
  pollfd fd{channel, POLLIN, 0};
  while (!parentGone && !termAsked) {
    int n = ::poll(&fd, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    char buf[64];
    ssize_t got = read(channel, buf, sizeof buf);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;  // the helper has ended
  }
  Record rec;
  nlohmann::json others = nlohmann::json::array();
  for (const auto& g : rec.data()["guards"])
    if (!(g.is_array() && g.size() == 2 && g[0] == int64_t(getpid()))) others.push_back(g);
  rec.data()["guards"] = others;
  if (!rec.pruneGuards()) restoreAll(rec);
  rec.save();
  return 0;
}

const guard::Role kKeeperRole{"--wlroots-clipboard-keeper", "lumaric-clipboard-keeper", keeperMain};
const guard::Role kGuardRole{"--wlroots-clipboard-guard", "lumaric-clipboard-guard", guardMain};
const guard::Role kModeRole{"--wlroots-mode-guard", "lumaric-mode-guard", modeGuardMain};

}  // namespace

std::span<const guard::Role* const> wlrootsGuardRoles() {
  static const std::array<const guard::Role*, 3> roles = {&kKeeperRole, &kGuardRole, &kModeRole};
  return roles;
}

bool startWlrootsClipboardKeeper(const MimeContent& content) {
  guard::FrameWriter w;
  putContent(w, content);
  return guard::startKeeper(kKeeperRole, w.data(), kKeeperReady);
}

bool WlrootsRestoreGuard::arm(const MimeContent& content) {
  guard::FrameWriter w;
  putContent(w, content);
  return held_.arm(kGuardRole, w.data(), kKeeperReady);
}

namespace wlrootsmodes {

std::optional<Mode> original(const std::string& output) {
  Record rec;
  if (!rec.pruneGuards()) return std::nullopt;
  auto& outs = rec.data()["outputs"];
  if (!outs.contains(output)) return std::nullopt;
  const auto& m = outs[output];
  return Mode{m.value("w", 0), m.value("h", 0), m.value("refresh", 0)};
}

void noteOriginal(const std::string& output, const Mode& mode) {
  Record rec;
  auto& outs = rec.data()["outputs"];
  if (outs.contains(output)) return;
  outs[output] = {{"w", mode.width}, {"h", mode.height}, {"refresh", mode.refresh}};
  rec.save();
}

void forget(const std::string& output) {
  Record rec;
  rec.data()["outputs"].erase(output);
  rec.save();
}

std::string modeCommand(const std::string& output, const Mode& mode) {
  std::string cmd =
      "output " + swayQuoted(output) + " mode " + std::to_string(mode.width) + "x" + std::to_string(mode.height);
  if (mode.refresh > 0) {
    char hz[32];
    snprintf(hz, sizeof hz, "@%.3fHz", mode.refresh / 1000.0);
    cmd += hz;
  }
  return cmd;
}

}  // namespace wlrootsmodes

bool ensureWlrootsModeGuard() {
  static std::mutex mu;
  static pid_t pid = -1;
  static int fd = -1;
  std::lock_guard g(mu);
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) return true;
  if (fd >= 0) close(fd);
  pid = -1, fd = -1;
  auto started = guard::spawn(kModeRole);
  if (!started) return false;
  if (!guard::awaitReady(started->fd, std::chrono::seconds(5))) {
    guard::abandon(*started);
    return false;
  }
  pid = started->pid;
  fd = started->fd;  // held until we end: its closing is what the guard waits for
  return true;
}

}  // namespace lumaric
