#include "platform/linux/posix_system.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/proc_stat.h"

namespace lumaric {

int64_t PosixSystem::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PosixSystem::sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t PosixSystem::parentPid() { return int32_t(getppid()); }

std::string PosixSystem::homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::optional<int64_t> PosixSystem::processStartTime(int32_t pid) {
  auto st = readProcStat(pid_t(pid));
  if (!st || st->startTime > uint64_t(INT64_MAX)) return std::nullopt;
  return int64_t(st->startTime);
}

}  // namespace lumaric
