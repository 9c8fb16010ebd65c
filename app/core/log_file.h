#pragma once
// Keeps daemon.log bounded: past a size it is copied to daemon.log.1 (older
// generations moving up to .2, .3, ...) and emptied in place. Emptying in
// place rather than renaming lets the service keep its open handle: it was
// opened for appending, so its next write lands at the new end.
#include <QString>
#include <cstdint>

namespace vemo {

struct LogRotation {
  std::int64_t maxBytes = 4 * 1024 * 1024;  // rotate once the log holds this much
  int keep = 3;                             // generations kept beside the log: .1 to .keep
  int checkMs = 2000;                       // how often the size is checked while the service runs
};

// Rotates the log at path when it is a regular file (a link is not followed)
// of at least maxBytes. The new generation is private to the user (0600).
// Returns whether it rotated; on a failed copy the log is left as it was.
bool rotateLog(const QString& path, const LogRotation& limits);

}  // namespace vemo
