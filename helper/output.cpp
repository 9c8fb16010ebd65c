#include "output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace lumaric {

namespace {
template <class Json>
bool dumpCompact(const Json& value, std::string& result) {
  try {
    // Text that is not valid UTF-8 comes out with U+FFFD in place of the bad
    // bytes, so no answer is ever lost to one odd string.
    result = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}
}  // namespace

bool compactJson(const nlohmann::json& value, std::string& result) { return dumpCompact(value, result); }
bool compactJson(const nlohmann::ordered_json& value, std::string& result) { return dumpCompact(value, result); }

bool out(const nlohmann::json& value) {
  std::string text;
  if (!compactJson(value, text)) return false;
  text.push_back('\n');
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok || std::ferror(stdout)) {
    // The failed line is dropped from the buffer; clear the error so that
    // the next line is tried afresh.
    std::clearerr(stdout);
    return false;
  }
  return true;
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

namespace {
// Held for each record write; the process ends holding it.
std::mutex& recordMu() {
  static std::mutex mu;
  return mu;
}

// When the record write under way began, in steady-clock ticks; 0 for none.
std::atomic<int64_t> writeSince{0};
}  // namespace

bool writeRecord(const void* data, size_t size) {
  std::lock_guard g(recordMu());
  writeSince.store(std::chrono::steady_clock::now().time_since_epoch().count());
  bool ok = writeAll(STDOUT_FILENO, data, size);
  writeSince.store(0);
  return ok;
}

std::chrono::steady_clock::duration recordWriteWaiting() {
  int64_t since = writeSince.load();
  if (since == 0) return {};
  return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(since);
}

void stopRecordWrites() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!recordMu().try_lock() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}

void exitProcess(int status) {
  stopRecordWrites();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace lumaric
