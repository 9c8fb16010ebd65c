#pragma once
// sway's IPC (sway-ipc(7)) on the socket named by $SWAYSOCK: one message out,
// its reply back, JSON both ways. One connection, opened on first use and
// again after a failure; calls from any thread are serialised.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumaric {

namespace swaymsg {
inline constexpr uint32_t kRunCommand = 0;
inline constexpr uint32_t kGetWorkspaces = 1;
inline constexpr uint32_t kGetOutputs = 3;
inline constexpr uint32_t kGetTree = 4;
inline constexpr uint32_t kGetVersion = 7;
inline constexpr uint32_t kGetSeats = 101;
}  // namespace swaymsg

class SwayIpc {
 public:
  // `socketPath` empty: $SWAYSOCK.
  explicit SwayIpc(std::string socketPath = "");
  ~SwayIpc();
  // Whether a sway IPC socket is named (it may still not answer).
  bool named() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The parsed reply; nothing when sway cannot be asked or answers garbage.
  // Each call is bounded in time (a second).
  std::optional<nlohmann::json> request(uint32_t type, const std::string& payload = "");
  // Runs commands (";"- or ","-separated); true when every one succeeded.
  bool command(const std::string& commands);
  // Hands over the open connection (-1 when none): the caller closes it.
  int release();

 private:
  bool connectLocked();
  bool exchangeLocked(uint32_t type, const std::string& payload, std::string& reply);

  std::string path_;
  std::mutex mu_;
  int fd_ = -1;
};

// A connection subscribed to sway's events of `types` (a JSON array such as
// ["window"]); -1 when sway cannot be asked. Events then come on it as
// messages with the high bit of their type set (readSwayEvents reads them).
int subscribeSwayEvents(const std::string& socketPath, const std::string& types);
// The whole event payloads that arrived on a subscribed connection, without
// blocking; `buffer` keeps a partial message for the next call. False once the
// connection is closed.
bool readSwayEvents(int fd, std::string& buffer, std::vector<nlohmann::json>& events);

// `text` as a double-quoted string for sway's command parser.
std::string swayQuoted(const std::string& text);

}  // namespace lumaric
