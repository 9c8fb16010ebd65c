#include "platform/linux/proc_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace lumaric {

std::optional<ProcStat> parseProcStat(const char* text, size_t size) {
  std::string s(text, size);
  size_t close = s.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Fields from 3 on: state, ppid, pgrp, session, tty_nr, tpgid, flags,
  // minflt, cminflt, majflt, cmajflt, utime, stime, cutime, cstime,
  // priority, nice, num_threads, itrealvalue, starttime (field 22).
  size_t at = close + 1;
  auto next = [&]() -> std::optional<std::string> {
    while (at < s.size() && s[at] == ' ') ++at;
    if (at >= s.size()) return std::nullopt;
    size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    std::string field = s.substr(at, end - at);
    at = end;
    return field;
  };
  ProcStat st;
  auto state = next();
  if (!state || state->size() != 1) return std::nullopt;
  st.state = (*state)[0];
  for (int field = 4; field < 22; ++field)
    if (!next()) return std::nullopt;
  auto start = next();
  if (!start || start->empty() || start->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  errno = 0;
  st.startTime = std::strtoull(start->c_str(), nullptr, 10);
  if (errno) return std::nullopt;
  return st;
}

std::optional<ProcStat> readProcStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    if (got == sizeof buf) break;
  }
  ::close(fd);
  return parseProcStat(buf, got);
}

bool processIs(pid_t pid, uint64_t startTime) {
  auto st = readProcStat(pid);
  return st && !st->ended() && st->startTime == startTime;
}

}  // namespace lumaric
