#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace lumaric {

bool compactJson(const nlohmann::json& value, std::string& result) {
  try {
    result = value.dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

void out(const nlohmann::json& value) {
  std::string text;
  if (!compactJson(value, text)) return;
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void err(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  writeAll(STDERR_FILENO, line.data(), line.size());
}

bool writeAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

void exitProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace lumaric
