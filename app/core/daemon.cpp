#include "daemon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
  if (e.contains(QStringLiteral("LUMARIC_PORT"))) e.insert(QStringLiteral("LUMARIC_PORT"), QString::number(env.port));
  const QDir home(env.home);
  e.insert(QStringLiteral("PATH"),
           env.executableDir + QLatin1Char(':') + home.filePath(QStringLiteral(".local/bin")) + QLatin1Char(':') +
               home.filePath(QStringLiteral(".npm-global/bin")) +
               QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
  return e;
}

Daemon::Daemon(const AppEnv& env, ServiceClient& client, DaemonOptions options)
    : env_(env), client_(client), options_(std::move(options)), ctx_(std::make_unique<QObject>()) {
  if (!options_.now)
    options_.now = [] {
      return std::int64_t(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
    };
  restartWork_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the restart delays are minimums.
  restartWork_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&restartWork_, &QTimer::timeout, ctx_.get(), [this] {
    start();
    changed();
  });
  logCheck_.setInterval(options_.log.checkMs);
  QObject::connect(&logCheck_, &QTimer::timeout, ctx_.get(), [this] { rotateLog(env_.logPath(), options_.log); });
}

Daemon::~Daemon() {
  ctx_.reset();  // no callback reaches a half-destroyed supervisor
  restartWork_.stop();
  logCheck_.stop();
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

  // The state directory holds the token and the log: private to the user.
  if (std::optional<QString> problem = prepareLog()) {
    startupError_ = std::move(problem);
    changed();
    return;
  }

  auto* p = new QProcess;
  p->setProgram(env_.nodePath);
  p->setArguments({QStringLiteral("--no-warnings=ExperimentalWarning"), entryScript});
  p->setWorkingDirectory(env_.runtimeDir);
  p->setProcessEnvironment(serviceEnvironment(env_, QProcessEnvironment::systemEnvironment()));
  // Own process group, so that stop() reaches the service's own children too.
  p->setChildProcessModifier([] { ::setpgid(0, 0); });
  // Opened for appending: each run adds to the log, and the service's writes
  // follow the end when rotation empties it.
  p->setStandardOutputFile(env_.logPath(), QIODevice::Append);
  p->setStandardErrorFile(env_.logPath(), QIODevice::Append);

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
  startedAt_ = options_.now();
  logCheck_.start();
}

static QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

std::optional<QString> Daemon::prepareLog() {
  const QString dir = env_.lumaricHome;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
  int err = ec ? ec.value() : 0;
  if (!err && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) err = errno;
  if (err)
    return QStringLiteral(
               "Vemo 无法写入文件夹 %1（%2）。服务的设置和日志都存放在这里；请检查这个文件夹的权限，"
               "或用 LUMARIC_HOME 指定另一个文件夹，然后重试。")
        .arg(dir, systemReason(err));
  rotateLog(env_.logPath(), options_.log);
  const int fd = ::open(QFile::encodeName(env_.logPath()).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return QStringLiteral("Vemo 无法写入日志文件 %1（%2）。请检查它的权限，然后重试。")
        .arg(env_.logPath(), systemReason(errno));
  ::close(fd);
  tightenStateAccess(dir, {QStringLiteral("daemon.log")});
  return std::nullopt;
}

void Daemon::childExited(QProcess* p) {
  if (stopping_ || p != proc_) return;
  proc_->deleteLater();
  proc_ = nullptr;
  logCheck_.stop();
  if (restartAsked_) {
    restartAsked_ = false;
    restartWork_.start(0);
    return;
  }
  // Only exits in a row count: after a stable run this one is the first.
  if (options_.now() - startedAt_ >= options_.stableRunMs) restarts_ = 0;
  ++restarts_;
  if (restarts_ < 6) {
    restartWork_.start(int(restarts_) * 1000);
  } else {
    startupError_ = QStringLiteral("Vemo 服务多次退出。请打开日志查看原因，然后重试。");
    changed();
  }
}

static void terminateGroup(QProcess* p) {
  const pid_t pid = pid_t(p->processId());
  if (pid > 0 && getpgid(pid) == pid)
    ::kill(-pid, SIGTERM);
  else
    p->terminate();
}

bool Daemon::restartNow() {
  if (stopping_ || !proc_ || proc_->state() == QProcess::NotRunning) return false;
  restartAsked_ = true;
  terminateGroup(proc_);
  return true;
}

void Daemon::stop() {
  stopping_ = true;
  restartWork_.stop();
  logCheck_.stop();
  if (!proc_ || proc_->state() == QProcess::NotRunning) return;
  terminateGroup(proc_);
}

void Daemon::retry() {
  restartWork_.stop();
  restarts_ = 0;
  stopping_ = false;
  startupError_.reset();
}

}  // namespace vemo
