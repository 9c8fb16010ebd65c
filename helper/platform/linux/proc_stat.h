#pragma once
// What /proc/PID/stat says about a process: its state and when it started.
// The start time (clock ticks since boot) stays the same for the whole life
// of a process and differs for another process later given the same id, so
// a process id together with it names one process, also after the first
// one has ended.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace lumaric {

struct ProcStat {
  char state = '?';        // R, S, D, Z (zombie: it has ended), ...
  uint64_t startTime = 0;  // clock ticks since boot
  bool ended() const { return state == 'Z' || state == 'X'; }
};

// Nothing when there is no such process (or procfs cannot be read).
std::optional<ProcStat> readProcStat(pid_t pid);

// The fields after the command name, as the kernel writes them; nothing
// when the text is not of that form. (The command name may itself hold
// spaces and parentheses: the last ')' ends it.)
std::optional<ProcStat> parseProcStat(const char* text, size_t size);

// Whether the process `pid` runs and started at `startTime`.
bool processIs(pid_t pid, uint64_t startTime);

}  // namespace lumaric
