#include "daemon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vemo {

QProcessEnvironment serviceEnvironment(const AppEnv& env, QProcessEnvironment e) {
  e.remove(QStringLiteral("NODE_OPTIONS"));
  e.remove(QStringLiteral("NODE_PATH"));
  e.remove(QStringLiteral("NODE_REPL_EXTERNAL_MODULE"));
  e.insert(QStringLiteral("LUMARIC_HELPER"), env.executableDir + QStringLiteral("/lumaric-helper"));
  e.insert(QStringLiteral("LUMARIC_PACKAGED"), QStringLiteral("1"));
  e.insert(QStringLiteral("LUMARIC_VERSION"), env.version());
  const QDir home(env.home);
  e.insert(QStringLiteral("PATH"),
           env.executableDir + QLatin1Char(':') + home.filePath(QStringLiteral(".local/bin")) + QLatin1Char(':') +
               home.filePath(QStringLiteral(".npm-global/bin")) +
               QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
  return e;
}

Daemon::Daemon(const AppEnv& env, ServiceClient& client)
    : env_(env), client_(client), ctx_(std::make_unique<QObject>()) {
  restartWork_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the restart delays are minimums.
  restartWork_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&restartWork_, &QTimer::timeout, ctx_.get(), [this] {
    start();
    changed();
  });
}

Daemon::~Daemon() {
  ctx_.reset();  // no callback reaches a half-destroyed supervisor
  restartWork_.stop();
  if (proc_ && proc_->state() != QProcess::NotRunning) {
    // After stop() the group has SIGTERM; give it a moment, then make sure.
    if (!proc_->waitForFinished(3000)) {
      const qint64 pid = proc_->processId();
      if (pid > 0 && getpgid(pid_t(pid)) == pid_t(pid)) ::kill(-pid_t(pid), SIGKILL);
      proc_->kill();
      proc_->waitForFinished(1000);
    }
  }
  delete proc_;
}

void Daemon::changed() {
  if (onChange) onChange();
}

qint64 Daemon::childPid() const { return proc_ && proc_->state() != QProcess::NotRunning ? proc_->processId() : 0; }

void Daemon::healthy(std::function<void(bool)> done) { client_.healthy(ctx_.get(), std::move(done)); }

void Daemon::ensure(std::function<bool()> cancelled, std::function<void()> done) {
  healthy([this, cancelled, done](bool ok) {
    if (ok) {
      changed();
      if (done) done();
      return;
    }
    start();
    ensureStep(0, cancelled, done);
  });
}

void Daemon::ensureStep(int round, std::function<bool()> cancelled, std::function<void()> done) {
  auto finish = [this, done] {
    changed();
    if (done) done();
  };
  if (round >= 60 || startupError_ || (cancelled && cancelled())) return finish();
  healthy([this, round, cancelled, done, finish](bool ok) {
    if (ok) return finish();
    QTimer::singleShot(150, ctx_.get(), [this, round, cancelled, done] { ensureStep(round + 1, cancelled, done); });
  });
}

void Daemon::start() {
  if (stopping_ || (proc_ && proc_->state() != QProcess::NotRunning)) return;

  const QString required[] = {env_.nodePath, QDir(env_.runtimeDir).filePath(entryScript),
                              env_.executableDir + QStringLiteral("/lumaric-helper"),
                              env_.executableDir + QStringLiteral("/folioctl")};
  for (const QString& path : required) {
    if (!QFileInfo::exists(path)) {
      startupError_ = QStringLiteral("Vemo 的安装文件不完整，请重新安装。缺少：") + QFileInfo(path).fileName();
      changed();
      return;
    }
  }

  auto* p = new QProcess;
  p->setProgram(env_.nodePath);
  p->setArguments({QStringLiteral("--no-warnings=ExperimentalWarning"), entryScript});
  p->setWorkingDirectory(env_.runtimeDir);
  p->setProcessEnvironment(serviceEnvironment(env_, QProcessEnvironment::systemEnvironment()));
  // Own process group, so that stop() reaches the service's own children too.
  p->setChildProcessModifier([] { ::setpgid(0, 0); });

  // The state directory holds the token: private to the user, like the log.
  QDir().mkpath(env_.lumaricHome);
  QFile log(env_.logPath());
  if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
    log.close();
    tightenStateAccess(env_.lumaricHome, {QStringLiteral("daemon.log")});
    p->setStandardOutputFile(env_.logPath(), QIODevice::Append);
    p->setStandardErrorFile(env_.logPath(), QIODevice::Append);
  } else {
    p->setProcessChannelMode(QProcess::ForwardedChannels);
  }

  QObject::connect(
      p, &QProcess::finished, ctx_.get(), [this, p] { childExited(p); }, Qt::QueuedConnection);
  p->start();
  if (!p->waitForStarted(10000)) {
    startupError_ = QStringLiteral("无法启动 Vemo 服务：") + p->errorString();
    QObject::disconnect(p, nullptr, ctx_.get(), nullptr);
    p->deleteLater();
    changed();
    return;
  }
  delete proc_;
  proc_ = p;
  owned_ = true;
  startupError_.reset();
}

void Daemon::childExited(QProcess* p) {
  if (stopping_ || p != proc_) return;
  proc_->deleteLater();
  proc_ = nullptr;
  ++restarts_;
  if (restarts_ < 6) {
    restartWork_.start(int(restarts_) * 1000);
  } else {
    startupError_ = QStringLiteral("Vemo 服务多次退出。请打开日志查看原因，然后重试。");
    changed();
  }
}

void Daemon::stop() {
  stopping_ = true;
  restartWork_.stop();
  if (!proc_ || proc_->state() == QProcess::NotRunning) return;
  const pid_t pid = pid_t(proc_->processId());
  if (pid > 0 && getpgid(pid) == pid)
    ::kill(-pid, SIGTERM);
  else
    proc_->terminate();
}

void Daemon::retry() {
  restartWork_.stop();
  restarts_ = 0;
  stopping_ = false;
  startupError_.reset();
}

}  // namespace vemo
