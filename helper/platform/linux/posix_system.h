#pragma once
// Time, sleeping, the parent process and the home folder on POSIX.
#include "platform/system.h"

namespace lumaric {

class PosixSystem : public System {
 public:
  int64_t nowMs() override;
  void sleepMs(int64_t ms) override;
  int32_t parentPid() override;
  std::string homeDir() override;
};

}  // namespace lumaric
