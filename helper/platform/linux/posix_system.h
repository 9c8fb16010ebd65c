#pragma once
// Time, sleeping, the parent process and the home folder on POSIX; process
// start times from /proc.
#include "platform/system.h"

namespace lumaric {

class PosixSystem : public System {
 public:
  int64_t nowMs() override;
  void sleepMs(int64_t ms) override;
  int32_t parentPid() override;
  std::string homeDir() override;
  std::optional<int64_t> processStartTime(int32_t pid) override;
};

}  // namespace lumaric
