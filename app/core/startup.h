#pragma once
// The start-up sequence the user watches in the main window: loading page,
// slow hint after 5 s, ensure the service, then a check every second until
// it answers from a listener of this user, or the supervisor reports an
// error (a listener of another user is one too).
#include "daemon.h"

#include <QTimer>
#include <functional>

namespace vemo {

class Startup {
 public:
  struct Hooks {
    std::function<void(bool slow)> showLoading;
    std::function<void(const QString&)> showFailure;
    std::function<void()> ready;  // the service answers
  };
  Startup(Daemon& daemon, Hooks hooks);
  ~Startup();

  void startService();
  void cancel();
  bool running() const { return running_; }

 private:
  void check(std::uint64_t generation);

  Daemon& daemon_;
  Hooks hooks_;
  std::unique_ptr<QObject> ctx_;
  QTimer slowTimer_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
};

}  // namespace vemo
