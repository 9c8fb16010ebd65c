#pragma once
// A headless sway for tests: its own runtime folder (owned by nobody, as sway
// refuses to run as root), the pixman renderer, one headless output, no
// XWayland; started at construction and stopped by pid at destruction.
// Clients (the test itself, fixtures, the helper) connect as root through
// the variables `exportTo` sets.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.h"

namespace lumaric::testsupport {

class SwaySession {
 public:
  static constexpr uid_t kNobody = 65534;

  // `config` is added to the session's configuration (after the output line
  // and `xwayland disable`).
  explicit SwaySession(const std::string& config = "", int width = 1280, int height = 720) {
    using namespace std::chrono_literals;
    char dir[] = "/tmp/lumaric-sway-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::string conf = dir_ + "/config";
    {
      std::ofstream f(conf);
      f << "output HEADLESS-1 mode " << width << "x" << height << " position 0 0\n"
        << "xwayland disable\n"
        << config << "\n";
    }
    if (chown(dir, kNobody, kNobody) != 0 || chown(conf.c_str(), kNobody, kNobody) != 0 || chmod(dir, 0700) != 0)
      throw std::runtime_error("cannot hand " + dir_ + " to uid 65534");
    pid_ = spawn({"env", "XDG_RUNTIME_DIR=" + dir_, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                  "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=1", "setpriv", "--reuid=65534",
                  "--regid=65534", "--clear-groups", "sway", "-c", conf});
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      findSockets();
      if (!display_.empty() && !swaysock_.empty() && answers()) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    stop(pid_);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("sway did not start");
  }
  ~SwaySession() {
    stop(pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Points this process (and what it starts) at the session.
  void exportTo() const {
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", display_.c_str(), 1);
    setenv("SWAYSOCK", swaysock_.c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("DISPLAY");
  }
  // Runs sway commands through swaymsg; throws when one fails.
  void command(const std::string& cmd) const { run({"swaymsg", "-q", "-s", swaysock_, cmd}); }

  pid_t pid() const { return pid_; }
  const std::string& runtimeDir() const { return dir_; }
  const std::string& waylandDisplay() const { return display_; }
  const std::string& swaysock() const { return swaysock_; }

 private:
  void findSockets() {
    DIR* d = opendir(dir_.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) display_ = n;
      if (n.rfind("sway-ipc.", 0) == 0) swaysock_ = dir_ + "/" + n;
    }
    closedir(d);
  }
  bool answers() const {
    try {
      run({"swaymsg", "-q", "-s", swaysock_, "-t", "get_outputs"});
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  std::string dir_, display_, swaysock_;
  pid_t pid_ = -1;
};

}  // namespace lumaric::testsupport
