#pragma once
// Child processes of a test, started and ended by pid: the desktops the
// tests start (Xvfb, sway) and the fixture applications on them.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumaric::testsupport {

// Starts `argv` with standard input and output on the given descriptors (-1:
// /dev/null) and standard error on /dev/null; `keep` stays open in the child.
// The child gets SIGTERM should this process die first, so nothing outlives
// a crashed test.
inline pid_t spawn(const std::vector<std::string>& argv, int in = -1, int out = -1, int keep = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(in >= 0 ? in : devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(devnull, 2);
    if (keep >= 0) fcntl(keep, F_SETFD, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(devnull);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// SIGTERM, then SIGKILL after two seconds; reaps the child.
inline void stop(pid_t pid) {
  using namespace std::chrono_literals;
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a tool and waits for it; throws unless it succeeded.
inline void run(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + (argv.size() > 1 ? " " + argv[1] : "") + " failed");
}

}  // namespace lumaric::testsupport
