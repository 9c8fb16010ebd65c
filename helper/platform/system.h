#pragma once
// Process-level facilities: time, sleeping, the parent process, the home
// folder, and what tells one process from a later one with the same id.
#include <cstdint>
#include <optional>
#include <string>

namespace lumaric {

class System {
 public:
  virtual ~System() = default;
  // Monotonic milliseconds.
  virtual int64_t nowMs() = 0;
  // Blocks the calling thread.
  virtual void sleepMs(int64_t ms) = 0;
  // The current parent process id.
  virtual int32_t parentPid() = 0;
  // The user's home folder.
  virtual std::string homeDir() = 0;
  // When the process `pid` started, as a number that stays the same for its
  // whole life and differs for a later process given the same id (on Linux
  // its start time in clock ticks since boot). Nothing when no such process
  // is known. Any thread.
  virtual std::optional<int64_t> processStartTime(int32_t pid) {
    (void)pid;
    return std::nullopt;
  }
};

}  // namespace lumaric
