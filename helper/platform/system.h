#pragma once
// Process-level facilities: time, sleeping, the parent process, the home folder.
#include <cstdint>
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
};

}  // namespace lumaric
