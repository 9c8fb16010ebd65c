// `out`: one valid JSON line per answer, and an honest result when the write fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "output.h"

namespace lumaric {
namespace {

using nlohmann::json;

// Runs `body` with standard output going to `path`, then restores it.
template <class F>
void withStdoutAt(const char* path, F body) {
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  dup2(fd, STDOUT_FILENO);
  close(fd);
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Out, InvalidUtf8StillGivesOneValidLine) {
  const struct {
    const char* what;
    json value;
    std::string want;
  } cases[] = {
      {"valid", json{{"name", "caf\xC3\xA9"}}, "{\"name\":\"caf\xC3\xA9\"}\n"},
      {"Latin-1 byte", json{{"name", "caf\xE9"}}, "{\"name\":\"caf\xEF\xBF\xBD\"}\n"},
      {"truncated sequence in an array", json::array({json{{"name", "ab\xE2\x82"}, {"id", 7}}}),
       "[{\"id\":7,\"name\":\"ab\xEF\xBF\xBD\"}]\n"},
      {"bad key", json{{"k\xFF", 1}}, "{\"k\xEF\xBF\xBD\":1}\n"},
  };
  std::string path = ::testing::TempDir() + "/out_test_lines";
  for (const auto& c : cases) {
    bool ok = false;
    withStdoutAt(path.c_str(), [&] { ok = out(c.value); });
    EXPECT_TRUE(ok) << c.what;
    std::string got = readFile(path);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_NO_THROW((void)json::parse(got)) << c.what;
  }
}

TEST(Out, ReportsAFailedWriteAndTheNextLineStartsClean) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  bool failed = true;
  withStdoutAt("/dev/full", [&] { failed = out(json{{"windowId", 1}}); });
  EXPECT_FALSE(failed);
  std::string path = ::testing::TempDir() + "/out_test_after_failure";
  bool ok = false;
  withStdoutAt(path.c_str(), [&] { ok = out(json{{"windowId", 2}}); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(readFile(path), "{\"windowId\":2}\n");  // nothing of the failed line is left over
}

}  // namespace
}  // namespace lumaric

namespace lumaric {
namespace {

// A record half written when the session ends is finished before the process
// goes: the reader never sees a cut record. The child writes a 1 MiB record
// into a pipe that the parent drains slowly, and ends the process from
// another thread while the write is under way.
TEST(WriteRecord, TheProcessEndsAfterTheRecordInProgress) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const size_t size = 1 << 20;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    std::vector<uint8_t> record(size, 0x5a);
    std::thread writer([&] { writeRecord(record.data(), record.size()); });
    usleep(20000);  // the write is blocked on the full pipe by now
    exitProcess(0);
  }
  close(fds[1]);
  size_t got = 0;
  char buf[4096];
  for (;;) {
    usleep(200);  // about 20 MB/s: the record takes about 50 ms to drain
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, size);
}

}  // namespace
}  // namespace lumaric
