#pragma once
// A fixture application of a test, started and ended by pid: its standard
// input held open (its closing, or SIGTERM, ends the fixture), its output
// read line by line, the first lines by the test and the rest on a thread.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace lumaric::testsupport {

class FixtureProcess {
 public:
  explicit FixtureProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn(argv, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    out_ = fdopen(out[0], "r");
  }
  ~FixtureProcess() { end(); }
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads lines until one for which `pred` holds and returns it; throws
  // `what` when the output ends first.
  std::string waitLine(const std::function<bool(const std::string&)>& pred, const std::string& what) {
    char line[1024];
    while (fgets(line, sizeof line, out_)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (pred(l)) return l;
    }
    throw std::runtime_error(what);
  }
  // Reads the rest of the output on a thread, each line handed to `onLine`
  // under mu().
  void follow(std::function<void(const std::string&)> onLine) {
    reader_ = std::thread([this, onLine = std::move(onLine)] {
      char line[1024];
      while (fgets(line, sizeof line, out_)) {
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        std::lock_guard lock(mu_);
        onLine(l);
      }
    });
  }
  std::mutex& mu() { return mu_; }
  void end() {
    stop(pid_);
    pid_ = -1;
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (reader_.joinable()) reader_.join();
    if (out_) fclose(out_);
    out_ = nullptr;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
  std::thread reader_;
  std::mutex mu_;
};

}  // namespace lumaric::testsupport
