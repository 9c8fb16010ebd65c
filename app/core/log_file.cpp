#include "log_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo {

static bool writeAll(int fd, const char* p, ssize_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, size_t(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

bool rotateLog(const QString& path, const LogRotation& limits) {
  if (limits.keep < 1) return false;
  const QByteArray name = QFile::encodeName(path);
  const int log = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (log < 0) return false;
  struct stat st {};
  if (::fstat(log, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < limits.maxBytes) {
    ::close(log);
    return false;
  }
  auto generation = [&](int i) { return name + '.' + QByteArray::number(i); };
  for (int i = limits.keep - 1; i >= 1; --i) ::rename(generation(i).constData(), generation(i + 1).constData());
  const QByteArray first = generation(1);
  ::unlink(first.constData());
  const int copy = ::open(first.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copy < 0) {
    ::close(log);
    return false;
  }
  // Up to the end as it is now: what the service writes meanwhile is copied too.
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(log, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!writeAll(copy, buf, n)) {
      ok = false;
      break;
    }
  }
  ok = ::close(copy) == 0 && ok;
  if (ok) ok = ::ftruncate(log, 0) == 0;
  ::close(log);
  return ok;
}

}  // namespace vemo
