// Guard processes (platform/linux/guard_process.h) for real: this test
// program dispatches guard roles of its own, so spawn() starts it again, and
// the roles report from inside the guard what it started with.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/guard_process.h"
#include "platform/linux/proc_stat.h"

namespace lumaric::guard {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the guard started with, as JSON in one frame; then it is ready, and
// when its parent is gone (end of file on the channel) it ends with 7.
int reportMain(int channel) {
  json r;
  std::set<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
    fds.erase(dirfd(d));
    closedir(d);
  }
  r["fds"] = fds;
  r["std"] = {link("/proc/self/fd/0"), link("/proc/self/fd/1"), link("/proc/self/fd/2")};
  r["leader"] = getsid(0) == getpid();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  r["usr2Blocked"] = sigismember(&mask, SIGUSR2) == 1;
  struct sigaction sa {};
  sigaction(SIGUSR1, nullptr, &sa);
  r["usr1Default"] = sa.sa_handler == SIG_DFL;
  std::string cmdline = slurp("/proc/self/cmdline");
  r["cmdline"] = cmdline;
  r["exe"] = link("/proc/self/exe");
  if (!sendFrame(channel, r.dump()) || !tellReady(channel)) return 1;
  while (receiveFrame(channel)) {
  }
  return 7;
}

// Sends back every frame it is given, then ends at end of file.
int echoMain(int channel) {
  if (!tellReady(channel)) return 1;
  while (auto f = receiveFrame(channel)) sendFrame(channel, *f);
  return 0;
}

// Ends without saying it is ready.
int quitterMain(int) { return 3; }

const Role kReport{"--test-guard-report", "test-guard-report", reportMain};
const Role kEcho{"--test-guard-echo", "test-guard-echo", echoMain};
const Role kQuitter{"--test-guard-quitter", "test-guard-quitter", quitterMain};
const std::array<const Role*, 3> kRoles{&kReport, &kEcho, &kQuitter};

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(GuardProcess, StartsAsItsOwnExecutableDetachedWithOnlyItsChannel) {
  // Things a fork would hand down: a descriptor without close-on-exec, an
  // ignored signal, a blocked one.
  int stray = open("/dev/zero", O_RDONLY);
  ASSERT_GE(stray, 0);
  signal(SIGUSR1, SIG_IGN);
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
  auto g = spawn(kReport);
  close(stray);
  signal(SIGUSR1, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(fcntl(g->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "nothing else we start holds the channel";

  auto frame = receiveFrame(g->fd, kMaxFrame, 10s);
  ASSERT_TRUE(frame);
  json r = json::parse(*frame);
  EXPECT_EQ(r["fds"], json({0, 1, 2, kChannelFd}));
  EXPECT_EQ(r["std"], json({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_TRUE(r["leader"]) << "a session of its own";
  EXPECT_FALSE(r["usr2Blocked"]);
  EXPECT_TRUE(r["usr1Default"]);
  EXPECT_EQ(r["cmdline"], std::string("test-guard-report\0--test-guard-report\0", 38)) << "started again, not forked";
  EXPECT_EQ(r["exe"], link("/proc/self/exe"));
  EXPECT_TRUE(awaitReady(g->fd, 10s));

  // Our end closing is the guard's news that we are gone.
  pid_t pid = g->pid;
  close(g->fd);
  int status = reap(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST(GuardProcess, FramesGoBothWaysWhole) {
  auto g = spawn(kEcho);
  ASSERT_TRUE(g);
  ASSERT_TRUE(awaitReady(g->fd, 10s));
  std::string big(8 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + (i >> 9));
  for (const std::string& payload : {std::string(), std::string("\0x\xff", 3), big}) {
    ASSERT_TRUE(sendFrame(g->fd, payload));
    EXPECT_EQ(receiveFrame(g->fd, kMaxFrame, 10s), payload);
  }
  // Larger than the reader takes: refused.
  ASSERT_TRUE(sendFrame(g->fd, "twelve bytes"));
  EXPECT_FALSE(receiveFrame(g->fd, 11, 10s));
  close(g->fd);
  EXPECT_EQ(reap(g->pid), 0);
}

TEST(GuardProcess, ReceivingEndsAtTheDeadlineAtEndOfFileAndOnAFrameCutShort) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiveFrame(sv[0], kMaxFrame, 50ms)) << "nothing sent";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  const char cut[] = {0, 0, 0, 9, 'a', 'b'};  // nine bytes announced, two sent
  ASSERT_EQ(write(sv[1], cut, sizeof cut), ssize_t(sizeof cut));
  close(sv[1]);
  EXPECT_FALSE(receiveFrame(sv[0]));
  EXPECT_FALSE(receiveFrame(sv[0])) << "end of file";
  EXPECT_FALSE(sendFrame(sv[0], "to nobody")) << "no SIGPIPE, just false";
  close(sv[0]);
}

TEST(GuardProcess, AGuardThatEndsUnreadyIsNotReadyAndAbandonReapsIt) {
  auto g = spawn(kQuitter);
  ASSERT_TRUE(g);
  EXPECT_FALSE(awaitReady(g->fd, 10s));
  abandon(*g);
  EXPECT_EQ(g->pid, -1);
  EXPECT_EQ(g->fd, -1);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left to reap";
}

TEST(GuardProcess, FrameFieldsReadBackAndACutFieldIsNothing) {
  FrameWriter w;
  w.u32(0).u32(0xfedcba98).bytes("").bytes(std::string("a\0b", 3));
  FrameReader r(w.data());
  uint32_t a = 1, b = 0;
  std::string s, t;
  ASSERT_TRUE(r.u32(a) && r.u32(b) && r.bytes(s) && r.bytes(t));
  EXPECT_EQ(std::make_tuple(a, b, s, t), std::make_tuple(0u, 0xfedcba98u, std::string(), std::string("a\0b", 3)));
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(w.data().substr(4, 4), std::string("\xfe\xdc\xba\x98", 4)) << "big-endian";
  FrameReader cut(std::string_view(w.data()).substr(0, w.data().size() - 1));
  ASSERT_TRUE(cut.u32(a) && cut.u32(b) && cut.bytes(s));
  EXPECT_FALSE(cut.bytes(t));
}

TEST(ProcStat, StateAndStartTimeNameOneProcess) {
  // Fields 3 to 22 (state ... starttime) after a command name that itself
  // holds spaces and parentheses.
  const std::string tail = " 1 1 1 0 -1 4194560 10 0 0 0 0 0 0 0 20 0 1 0 123456789 4096 10";
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::pair<char, uint64_t>> parsed;
  };
  const Case cases[] = {
      {"plain", "42 (sleep) S" + tail, std::pair{'S', uint64_t(123456789)}},
      {"a name with ') ('", "42 (a) (b c) Z" + tail, std::pair{'Z', uint64_t(123456789)}},
      {"cut before the start time", "42 (sleep) S 1 1 1 0 -1 4194560 10 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},
      {"a start time that is no number", "42 (sleep) S 1 1 1 0 -1 4194560 10 0 0 0 0 0 0 0 20 0 1 0 12x4",
       std::nullopt},
      {"no name", "42 sleep S" + tail, std::nullopt},
  };
  for (const Case& c : cases) {
    auto st = parseProcStat(c.text.data(), c.text.size());
    ASSERT_EQ(st.has_value(), c.parsed.has_value()) << c.label;
    if (st) {
      EXPECT_EQ(std::pair(st->state, st->startTime), *c.parsed) << c.label;
    }
  }

  auto me = readProcStat(getpid());
  ASSERT_TRUE(me);
  EXPECT_TRUE(processIs(getpid(), me->startTime));
  EXPECT_FALSE(processIs(getpid(), me->startTime + 1)) << "the same id, another start: another process";
  pid_t child = fork();
  if (child == 0) _exit(0);
  auto started = readProcStat(child);
  ASSERT_TRUE(started);
  while (readProcStat(child) && !readProcStat(child)->ended()) usleep(1000);
  EXPECT_FALSE(processIs(child, started->startTime)) << "a zombie has ended";
  reap(child);
  EXPECT_FALSE(readProcStat(child)) << "reaped: no such process";
}

}  // namespace
}  // namespace lumaric::guard

int main(int argc, char** argv) {
  if (auto status = lumaric::guard::dispatch(argc, argv, lumaric::guard::kRoles)) return *status;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
