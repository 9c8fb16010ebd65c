#pragma once
// Keeps the local service running: checks it, launches it as a child in its
// own process group, restarts it after exits (1 to 5 s, five times at most
// in a row: a run of a minute starts the count afresh), keeps its log
// bounded and keeps the user-facing reason when it is not running.
#include "app_env.h"
#include "listener_owner.h"
#include "log_file.h"
#include "service_client.h"

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace vemo {

// Relative path of the service's entry script inside the runtime directory.
inline const QString entryScript = QStringLiteral("daemon/src/index.js");

// The child's environment: base without the Node.js injection variables,
// plus LUMARIC_HELPER, LUMARIC_PACKAGED, LUMARIC_VERSION and a fixed PATH.
// A LUMARIC_PORT in base is replaced by the app's port in plain digits, so
// that the service listens where the app looks.
QProcessEnvironment serviceEnvironment(const AppEnv& env, QProcessEnvironment base);

struct DaemonOptions {
  // Milliseconds of a monotonic clock; the steady clock when not set.
  std::function<std::int64_t()> now;
  // An exit after a run at least this long is counted as the first one.
  std::int64_t stableRunMs = 60000;
  LogRotation log;
};

class Daemon {
 public:
  Daemon(const AppEnv& env, ServiceClient& client, DaemonOptions options = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  std::function<void()> onChange;

  void healthy(std::function<void(bool)> done);
  // Makes sure the service runs; done runs after onChange. cancelled is asked
  // between checks.
  void ensure(std::function<bool()> cancelled, std::function<void()> done = {});
  void start();
  void retry();
  void stop();
  // Ends the service this app started so that it starts again at once (to
  // listen where config.json now says), outside the count of exits in a row.
  // False when there is no such child: a service started by someone else.
  bool restartNow();

  bool owned() const { return owned_; }
  bool stopping() const { return stopping_; }
  std::int64_t restarts() const { return restarts_; }
  bool restartPending() const { return restartWork_.isActive(); }
  const std::optional<QString>& startupError() const { return startupError_; }
  // Whose socket listens on the service's address and port right now.
  ListenerOwner listener() const { return listenerOwner(env_.host, env_.port); }
  QString foreignListenerText() const { return foreignListenerMessage(env_.host, env_.port); }
  // Process id of the running child, 0 when none.
  qint64 childPid() const;

 private:
  void changed();
  void childExited(QProcess* p);
  void ensureStep(int round, std::function<bool()> cancelled, std::function<void()> done);
  // Makes the state directory and opens the log; the user-facing reason when
  // either cannot be written.
  std::optional<QString> prepareLog();

  const AppEnv& env_;
  ServiceClient& client_;
  DaemonOptions options_;
  std::unique_ptr<QObject> ctx_;  // receiver of all callbacks; gone with the supervisor
  QProcess* proc_ = nullptr;
  bool owned_ = false;
  bool stopping_ = false;
  bool restartAsked_ = false;
  std::int64_t restarts_ = 0;
  QTimer restartWork_;
  QTimer logCheck_;             // rotates the log while the child runs
  std::int64_t startedAt_ = 0;  // options_.now() at the last launch
  std::optional<QString> startupError_;
};

}  // namespace vemo
