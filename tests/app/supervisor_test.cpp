// The supervisor against real child processes in a throw-away bundle, and
// the health check against small TCP peers.
#include "daemon.h"

#include "qstring_print.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "qt_wait.h"
#include <sys/stat.h>
#include <unistd.h>

using namespace vemo;

namespace {

void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

void writeFile(const QString& path, const QByteArray& content, bool exec = false) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
  f.close();
  if (exec) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned modeOf(const QString& path) {
  struct stat st {};
  return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A bundle whose "node" is a shell script of the test's choosing.
class Bundle : public ::testing::Test {
 protected:
  QTemporaryDir root;
  QString macos, runtime, state;
  AppEnv env;
  std::unique_ptr<ServiceClient> client;
  std::unique_ptr<Daemon> daemon;
  int changes = 0;

  void SetUp() override {
    macos = root.filePath("Vemo.app/Contents/MacOS");
    runtime = root.filePath("Vemo.app/Contents/Resources/runtime");
    state = root.filePath("state");
    writeFile(macos + "/lumaric-helper", "#!/bin/sh\n", true);
    writeFile(macos + "/folioctl", "#!/bin/sh\n", true);
    writeFile(runtime + "/daemon/src/index.js", "// entry\n");
    writeFile(root.filePath("Vemo.app/Contents/Info.json"), R"({"CFBundleShortVersionString":"9.9.9"})");
    node("exit 0");
    QTcpServer probe;  // a port where nothing listens
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    env = computeAppEnv(macos, EnvSource{std::to_string(port), state.toStdString(), root.filePath("home")});
    client = std::make_unique<ServiceClient>(env);
    daemon = std::make_unique<Daemon>(env, *client);
    daemon->onChange = [this] { ++changes; };
  }
  void TearDown() override {
    daemon->stop();
    daemon.reset();
  }
  // A supervisor with options of the test's choosing in place of the default one.
  void remake(DaemonOptions options) {
    daemon.reset();
    daemon = std::make_unique<Daemon>(env, *client, std::move(options));
    daemon->onChange = [this] { ++changes; };
  }
  void node(const QByteArray& body) { writeFile(macos + "/node", "#!/bin/sh\n" + body + "\n", true); }
  QString record() const { return root.filePath("record"); }
};

TEST_F(Bundle, MissingRequiredFileNamesIt) {
  struct Case {
    QString path;
    const char* name;
  };
  const Case cases[] = {{macos + "/node", "node"},
                        {runtime + "/daemon/src/index.js", "index.js"},
                        {macos + "/lumaric-helper", "lumaric-helper"},
                        {macos + "/folioctl", "folioctl"}};
  for (const Case& c : cases) {
    const QString saved = c.path + ".saved";
    ASSERT_TRUE(QFile::rename(c.path, saved));
    changes = 0;
    daemon->start();
    ASSERT_TRUE(daemon->startupError()) << c.name;
    EXPECT_EQ(*daemon->startupError(), QStringLiteral("Vemo 的安装文件不完整，请重新安装。缺少：") + c.name);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(daemon->childPid(), 0);
    EXPECT_FALSE(daemon->owned());
    ASSERT_TRUE(QFile::rename(saved, c.path));
    daemon->retry();
    EXPECT_FALSE(daemon->startupError());
  }
}

TEST_F(Bundle, LaunchFailureIsReported) {
  QFile::setPermissions(macos + "/node", QFileDevice::ReadOwner);  // present but not executable
  daemon->start();
  ASSERT_TRUE(daemon->startupError());
  EXPECT_TRUE(daemon->startupError()->startsWith(QStringLiteral("无法启动 Vemo 服务：")));
  EXPECT_GT(daemon->startupError()->size(), QStringLiteral("无法启动 Vemo 服务：").size());
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(daemon->owned());
}

TEST_F(Bundle, LaunchesWithArgumentsEnvironmentAndAppendedLog) {
  writeFile(state + "/daemon.log", "earlier run\n");
  node("echo \"args=$*\" > " + record().toUtf8() +
       "\n"
       "echo \"cwd=$(pwd)\" >> " +
       record().toUtf8() +
       "\n"
       "env >> " +
       record().toUtf8() +
       "\n"
       "echo 'service output'\necho 'service error' >&2\n"
       "sleep 300 & echo $! > " +
       root.filePath("grandchild").toUtf8() + "\nwait");
  qputenv("NODE_OPTIONS", "--require=evil");
  qputenv("NODE_PATH", "/evil");
  qputenv("LUMARIC_BIND", "127.0.0.1");
  qputenv("LUMARIC_HOME", state.toUtf8());
  daemon->start();
  qunsetenv("LUMARIC_HOME");
  qunsetenv("NODE_OPTIONS");
  qunsetenv("NODE_PATH");
  qunsetenv("LUMARIC_BIND");
  ASSERT_FALSE(daemon->startupError()) << daemon->startupError()->toStdString();
  EXPECT_TRUE(daemon->owned());
  EXPECT_EQ(changes, 0);
  const pid_t pid = pid_t(daemon->childPid());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(getpgid(pid), pid) << "the service leads its own process group";

  daemon->start();  // a second start while it runs does nothing
  EXPECT_EQ(daemon->childPid(), pid);

  ASSERT_TRUE(waitUntil(
      [&] {
        return QFile::exists(root.filePath("grandchild")) && readFile(state + "/daemon.log").contains("service error");
      },
      5000));
  const QString rec = QString::fromUtf8(readFile(record()));
  EXPECT_TRUE(rec.contains("args=--no-warnings=ExperimentalWarning daemon/src/index.js\n"));
  EXPECT_TRUE(rec.contains("cwd=" + runtime + "\n"));
  EXPECT_TRUE(rec.contains("LUMARIC_HELPER=" + macos + "/lumaric-helper\n"));
  EXPECT_TRUE(rec.contains("LUMARIC_PACKAGED=1\n"));
  EXPECT_TRUE(rec.contains("LUMARIC_VERSION=9.9.9\n"));
  EXPECT_TRUE(rec.contains("LUMARIC_BIND=127.0.0.1\n"));
  EXPECT_TRUE(rec.contains("LUMARIC_HOME=" + state + "\n"));
  const QString home = root.filePath("home");
  EXPECT_TRUE(rec.contains("PATH=" + macos + ":" + home + "/.local/bin:" + home +
                           "/.npm-global/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin\n"));
  EXPECT_FALSE(rec.contains("NODE_OPTIONS="));
  EXPECT_FALSE(rec.contains("NODE_PATH="));
  const QByteArray log = readFile(state + "/daemon.log");
  EXPECT_TRUE(log.startsWith("earlier run\n")) << "an existing log is never truncated";
  EXPECT_TRUE(log.contains("service output\n"));

  // stop() ends the whole group, and the exit that follows is ignored.
  const pid_t grandchild = pid_t(readFile(root.filePath("grandchild")).trimmed().toInt());
  ASSERT_GT(grandchild, 0);
  daemon->stop();
  EXPECT_TRUE(waitUntil([&] { return !alive(grandchild) && daemon->childPid() == 0; }, 5000));
  spin(1500);
  EXPECT_EQ(daemon->restarts(), 0);
  EXPECT_FALSE(daemon->restartPending());
  EXPECT_EQ(changes, 0);
}

TEST_F(Bundle, CrashLoopRestartsAfterOneToFiveSecondsThenGivesUp) {
  node("date +%s.%N >> " + record().toUtf8() + "\nexit 3");
  daemon->start();
  ASSERT_FALSE(daemon->startupError());
  // Made here, the state directory and the log are private to the user.
  EXPECT_EQ(modeOf(state), 0700);
  EXPECT_EQ(modeOf(state + "/daemon.log"), 0600);
  const QString gaveUp = QStringLiteral("Vemo 服务多次退出。请打开日志查看原因，然后重试。");
  ASSERT_TRUE(waitUntil([&] { return daemon->startupError().has_value(); }, 25000));
  EXPECT_EQ(*daemon->startupError(), gaveUp);
  EXPECT_EQ(daemon->restarts(), 6);
  EXPECT_TRUE(daemon->owned());
  // One onChange per restart (five) plus the one that reports giving up.
  EXPECT_EQ(changes, 6);
  const QList<QByteArray> starts = readFile(record()).trimmed().split('\n');
  ASSERT_EQ(starts.size(), 6);
  for (int i = 1; i < 6; ++i) {
    // The child exits after writing its start: the delay alone is at least
    // i seconds, never a little less (as a coarse timer would make it).
    const double gap = starts[i].toDouble() - starts[i - 1].toDouble();
    EXPECT_GE(gap, i - 0.001) << "restart " << i;
    EXPECT_LT(gap, i + 1.5) << "restart " << i;
  }
  spin(1200);
  EXPECT_EQ(readFile(record()).trimmed().split('\n').size(), 6) << "nothing restarts after giving up";

  // retry clears the counter; a new start gets its restarts again.
  daemon->retry();
  EXPECT_FALSE(daemon->startupError());
  EXPECT_EQ(daemon->restarts(), 0);
  daemon->start();
  ASSERT_TRUE(waitUntil([&] { return daemon->restarts() == 1; }, 3000));
  EXPECT_TRUE(daemon->restartPending());
  EXPECT_FALSE(daemon->startupError());
}

TEST_F(Bundle, RestartCountStartsAfreshAfterAStableRun) {
  std::int64_t now = 0;
  remake({[&] { return now; }, 60000, {}});
  // The first run exits at once, every later one stays up.
  node("date +%s.%N >> " + record().toUtf8() + "\n[ $(wc -l < " + record().toUtf8() +
       ") = 1 ] && exit 1\nexec sleep 300");
  daemon->start();
  ASSERT_TRUE(waitUntil([&] { return readFile(record()).count('\n') == 2 && daemon->childPid() > 0; }, 5000));
  EXPECT_EQ(daemon->restarts(), 1);
  struct Case {
    std::int64_t upMs;
    std::int64_t restarts;  // counted after the exit
  };
  // A run of a minute ends a crash loop; a shorter one adds to the count.
  const Case cases[] = {{59999, 2}, {60000, 1}};
  int runs = 2;
  for (const Case& c : cases) {
    const pid_t pid = pid_t(daemon->childPid());
    ASSERT_GT(pid, 0);
    now += c.upMs;
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return daemon->restartPending(); }, 5000)) << c.upMs;
    EXPECT_EQ(daemon->restarts(), c.restarts) << c.upMs;
    EXPECT_FALSE(daemon->startupError());
    ++runs;
    ASSERT_TRUE(waitUntil([&] { return readFile(record()).count('\n') == runs && daemon->childPid() > 0; },
                          int(c.restarts) * 1000 + 3000))
        << c.upMs;
  }
}

TEST_F(Bundle, LogIsRotatedBySizeAndStaysPrivate) {
  const QString log = state + "/daemon.log";
  auto generation = [&](int i) { return log + "." + QString::number(i); };
  // At each start a log past the limit moves on first, older generations with it.
  writeFile(log, QByteArray(30000, 'o') + "\n");
  writeFile(generation(1), "older\n");
  remake({{}, 60000, {20000, 3, 50}});
  node("exec sleep 300");
  daemon->start();
  ASSERT_FALSE(daemon->startupError());
  EXPECT_EQ(readFile(log), "");
  EXPECT_EQ(readFile(generation(1)), QByteArray(30000, 'o') + "\n");
  EXPECT_EQ(readFile(generation(2)), "older\n");
  daemon->stop();
  ASSERT_TRUE(waitUntil([&] { return daemon->childPid() == 0; }, 5000));

  // While the service runs: numbered lines of 1 kB, about 400 kB in all.
  remake({{}, 60000, {20000, 3, 50}});
  node(
      "pad=$(head -c 1000 /dev/zero | tr '\\0' x)\ni=0\nwhile [ $i -lt 400 ]; do printf 'line %06d %s\\n' $i "
      "\"$pad\"; i=$((i+1)); [ $((i % 8)) = 0 ] && sleep 0.02; done\necho done\nexec sleep 300");
  daemon->start();
  ASSERT_FALSE(daemon->startupError());
  // The last line may already have moved on to the first generation.
  ASSERT_TRUE(waitUntil([&] { return (readFile(generation(1)) + readFile(log)).contains("done\n"); }, 20000));
  daemon->stop();
  ASSERT_TRUE(waitUntil([&] { return daemon->childPid() == 0; }, 5000));
  EXPECT_FALSE(QFile::exists(generation(4))) << "three generations are kept";
  int last = -1;
  for (const QString& path : {generation(3), generation(2), generation(1), log}) {
    const QByteArray content = readFile(path);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(modeOf(path), 0600u) << path.toStdString();
    // Checked every 50 ms, a file grows little past the limit of 20 kB (the
    // bound leaves room for a stalled timer; unrotated it would be 400 kB).
    EXPECT_LT(content.size(), 250000) << path.toStdString();
    // The service appends: after emptying, its writes start at the new
    // beginning instead of leaving a hole of zero bytes before them.
    EXPECT_FALSE(content.contains('\0')) << path.toStdString();
    // Each generation follows the one before: lines go on rising.
    for (const QByteArray& line : content.split('\n')) {
      if (!line.startsWith("line ")) continue;
      const int n = line.mid(5, 6).toInt();
      EXPECT_GT(n, last) << path.toStdString();
      last = n;
    }
  }
  // Lines written between a copy and the emptying that follows it are lost
  // (the price of copying and truncating a file the service keeps open);
  // the window is a few microseconds, so at most a line or two of the end.
  EXPECT_GE(last, 397);
  EXPECT_GT(readFile(generation(3)).mid(5, 6).toInt(), 0) << "the oldest lines are gone";
}

TEST_F(Bundle, AStateDirectoryThatCannotBeWrittenIsNamed) {
  node("date >> " + record().toUtf8() + "\nexec sleep 300");
  // Below a plain file no directory can be made, not even by root.
  writeFile(root.filePath("plain"), "");
  env.lumaricHome = root.filePath("plain/state");
  daemon->start();
  ASSERT_TRUE(daemon->startupError());
  EXPECT_TRUE(daemon->startupError()->startsWith(QStringLiteral("Vemo 无法写入文件夹 ") + env.lumaricHome + "（"))
      << daemon->startupError()->toStdString();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(daemon->childPid(), 0);
  EXPECT_FALSE(daemon->owned());
  if (::geteuid() != 0) {
    // A directory without write access (root writes in any).
    env.lumaricHome = state;
    ASSERT_TRUE(QDir().mkpath(state));
    ::chmod(state.toLocal8Bit().constData(), 0500);
    daemon->retry();
    daemon->start();
    ::chmod(state.toLocal8Bit().constData(), 0700);
    ASSERT_TRUE(daemon->startupError());
    EXPECT_TRUE(daemon->startupError()->startsWith(QStringLiteral("Vemo 无法写入文件夹 ") + state + "（"));
  }
  // A log that is not a file: the folder is fine, the log is named.
  env.lumaricHome = state;
  ASSERT_TRUE(QDir().mkpath(state + "/daemon.log"));
  daemon->retry();
  daemon->start();
  ASSERT_TRUE(daemon->startupError());
  EXPECT_TRUE(daemon->startupError()->startsWith(QStringLiteral("Vemo 无法写入日志文件 ") + state + "/daemon.log（"))
      << daemon->startupError()->toStdString();
  EXPECT_FALSE(QFile::exists(record())) << "nothing is launched";
}

TEST_F(Bundle, StartMakesAnExistingStateDirectoryAndLogPrivate) {
  ASSERT_TRUE(QDir().mkpath(state));
  writeFile(state + "/daemon.log", "earlier\n");
  ::chmod(state.toLocal8Bit().constData(), 0755);
  ::chmod((state + "/daemon.log").toLocal8Bit().constData(), 0644);
  node("exec sleep 300");
  daemon->start();
  ASSERT_FALSE(daemon->startupError());
  EXPECT_EQ(modeOf(state), 0700u);
  EXPECT_EQ(modeOf(state + "/daemon.log"), 0600u);
}

TEST_F(Bundle, StopCancelsAPendingRestart) {
  node("date +%s.%N >> " + record().toUtf8() + "\nexit 0");
  daemon->start();
  ASSERT_TRUE(waitUntil([&] { return daemon->restartPending(); }, 3000));
  daemon->stop();
  spin(1800);
  EXPECT_EQ(readFile(record()).trimmed().split('\n').size(), 1);
  EXPECT_EQ(daemon->restarts(), 1);
  EXPECT_FALSE(daemon->restartPending());
}

TEST_F(Bundle, EnsureWaitsBoundedForAChildThatNeverAnswers) {
  node("exec sleep 300");
  bool done = false;
  QElapsedTimer t;
  t.start();
  daemon->ensure({}, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
  // 60 refused checks with 150 ms pauses: about 9 s.
  EXPECT_GT(t.elapsed(), 8000);
  EXPECT_TRUE(daemon->owned());
  EXPECT_GT(daemon->childPid(), 0);
  EXPECT_FALSE(daemon->startupError());
  EXPECT_EQ(changes, 1);
}

TEST_F(Bundle, EnsureStopsEarlyOnAnErrorAndReportsTwice) {
  QFile::remove(macos + "/folioctl");
  bool done = false;
  daemon->ensure({}, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(daemon->startupError()->endsWith("folioctl"));
}

// A one-connection TCP peer that answers health checks in a chosen way.
class Peer {
 public:
  enum class Mode { Ok, ServerError, Silent, Garbage };
  explicit Peer(Mode m) : mode_(m) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          s->readAll();
          switch (mode_) {
            case Mode::Ok:
              s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
              break;
            case Mode::ServerError:
              s->write("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
              break;
            case Mode::Garbage:
              s->write("\x01\x02garbage\r\n\r\n");
              s->disconnectFromHost();
              break;
            case Mode::Silent:
              break;
          }
        });
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  int connections = 0;

 private:
  Mode mode_;
  QTcpServer server_;
};

TEST(Health, AnswersTable) {
  struct Case {
    Peer::Mode mode;
    bool want;
    int minMs;
    int maxMs;
  };
  const Case cases[] = {
      {Peer::Mode::Ok, true, 0, 1400},
      {Peer::Mode::ServerError, false, 0, 1400},
      {Peer::Mode::Garbage, false, 0, 1400},
      {Peer::Mode::Silent, false, 1300, 5000},  // the 1.5 s time-out
  };
  for (const Case& c : cases) {
    Peer peer(c.mode);
    AppEnv env;
    env.port = peer.port();
    ServiceClient client(env);
    QObject ctx;
    std::optional<bool> got;
    QElapsedTimer t;
    t.start();
    client.healthy(&ctx, [&](bool ok) { got = ok; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, 8000));
    EXPECT_EQ(*got, c.want) << int(c.mode);
    EXPECT_GE(t.elapsed(), c.minMs) << int(c.mode);
    EXPECT_LE(t.elapsed(), c.maxMs) << int(c.mode);
    EXPECT_GE(peer.connections, 1) << int(c.mode);
  }
}

TEST_F(Bundle, ExternalServiceIsUsedAndNeverSupervised) {
  Peer peer(Peer::Mode::Ok);
  env.port = peer.port();
  node("date >> " + record().toUtf8() + "\nexec sleep 300");
  bool done = false;
  daemon->ensure({}, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  EXPECT_FALSE(daemon->owned());
  EXPECT_EQ(daemon->childPid(), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(QFile::exists(record())) << "nothing is launched";
}

// Records raw requests and answers each with a fixed body.
class Recorder {
 public:
  explicit Recorder(QByteArray body, const QHostAddress& at = QHostAddress(QHostAddress::LocalHost))
      : body_(std::move(body)) {
    server_.listen(at, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          raw += s->readAll();
          s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
        });
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  QByteArray raw;

 private:
  QByteArray body_;
  QTcpServer server_;
};

TEST(ServiceCalls, SettingsAndStopAllCarryTheBearerToken) {
  QTemporaryDir home;
  writeFile(home.filePath("config.json"), R"({"token":"tk"})");
  struct Case {
    std::optional<QString> mode;
    QByteArray reply;
    QByteArray requestLine;
    bool json;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {std::nullopt, R"({"mode":"screen"})", "GET /api/settings/awake HTTP/1.1", false, QStringLiteral("screen")},
      {QStringLiteral("off"), R"({"mode":"off"})", "POST /api/settings/awake HTTP/1.1", true, QStringLiteral("off")},
      {std::nullopt, "<html>busy</html>", "GET /api/settings/awake HTTP/1.1", false, std::nullopt},
  };
  for (const Case& c : cases) {
    Recorder peer(c.reply);
    AppEnv env;
    env.port = peer.port();
    env.lumaricHome = home.path();
    ServiceClient client(env);
    QObject ctx;
    std::optional<QString> got;
    bool answered = false;
    client.settings(awakePath, c.mode, &ctx, [&](std::optional<QString> m) {
      got = m;
      answered = true;
    });
    waitUntil([&] { return answered; }, c.want ? 5000 : 1000);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(peer.raw.startsWith(c.requestLine)) << peer.raw.toStdString();
    EXPECT_TRUE(peer.raw.contains("\r\nAuthorization: Bearer tk\r\n"));
    EXPECT_EQ(peer.raw.contains("\r\nContent-Type: application/json\r\n"), c.json);
    if (c.json) {
      EXPECT_TRUE(peer.raw.endsWith("\r\n\r\n{\"mode\":\"off\"}")) << peer.raw.toStdString();
    }
  }
  Recorder peer("{}");
  AppEnv env;
  env.port = peer.port();
  env.lumaricHome = home.path();
  ServiceClient client(env);
  client.stopAllViewers();
  ASSERT_TRUE(waitUntil([&] { return peer.raw.contains("\r\n\r\n"); }, 5000));
  EXPECT_TRUE(peer.raw.startsWith("POST /api/live/stop-all HTTP/1.1"));
  EXPECT_TRUE(peer.raw.contains("\r\nAuthorization: Bearer tk\r\n"));
  EXPECT_FALSE(peer.raw.contains("Content-Type"));

  // Without a token nothing is sent at all.
  QTemporaryDir empty;
  env.lumaricHome = empty.path();
  ServiceClient silent(env);
  peer.raw.clear();
  silent.stopAllViewers();
  QObject ctx;
  silent.settings(controlPath, QStringLiteral("all"), &ctx, [](std::optional<QString>) {});
  spin(500);
  EXPECT_TRUE(peer.raw.isEmpty());
}

TEST(ServiceCalls, ReachTheServiceOnTheAddressItIsBoundTo) {
  QTemporaryDir home;
  writeFile(home.filePath("config.json"), R"({"token":"tk"})");
  struct Case {
    const char* bind;
    QHostAddress listen;
    QByteArray hostHeader;  // without the port
  };
  const Case cases[] = {
      {"::1", QHostAddress(QHostAddress::LocalHostIPv6), "[::1]"},
      {"::", QHostAddress(QHostAddress::LocalHostIPv6), "[::1]"},
      {"0.0.0.0", QHostAddress(QHostAddress::LocalHost), "127.0.0.1"},
  };
  for (const Case& c : cases) {
    Recorder peer(R"({"mode":"screen"})", c.listen);
    if (!peer.port()) {
      ADD_FAILURE() << "cannot listen on " << c.listen.toString().toStdString();
      continue;
    }
    EnvSource src;
    src.port = std::to_string(peer.port());
    src.bind = c.bind;
    src.lumaricHome = home.path().toStdString();
    const AppEnv env = computeAppEnv(home.path(), src);
    ServiceClient client(env);
    QObject ctx;
    std::optional<bool> up;
    client.healthy(&ctx, [&](bool ok) { up = ok; });
    ASSERT_TRUE(waitUntil([&] { return up.has_value(); }, 5000)) << c.bind;
    EXPECT_TRUE(*up) << c.bind;
    std::optional<QString> mode;
    client.settings(awakePath, std::nullopt, &ctx, [&](std::optional<QString> m) { mode = m; });
    ASSERT_TRUE(waitUntil([&] { return mode.has_value(); }, 5000)) << c.bind;
    EXPECT_EQ(*mode, "screen");
    EXPECT_TRUE(peer.raw.contains("\r\nHost: " + c.hostHeader + ":" + QByteArray::number(peer.port()) + "\r\n"))
        << peer.raw.toStdString();
  }
}

struct StartupLog {
  std::vector<std::pair<qint64, bool>> loading;  // (ms, slow)
  std::vector<QString> failures;
  int ready = 0;
  QElapsedTimer clock;
  Startup::Hooks hooks() {
    clock.start();
    return {[this](bool slow) { loading.emplace_back(clock.elapsed(), slow); },
            [this](const QString& m) { failures.push_back(m); }, [this] { ++ready; }};
  }
};

TEST_F(Bundle, StartupShowsTheSlowHintAndKeepsChecking) {
  node("exec sleep 300");
  StartupLog log;
  Startup startup(*daemon, log.hooks());
  startup.startService();
  ASSERT_EQ(log.loading.size(), 1u);
  EXPECT_FALSE(log.loading[0].second);
  ASSERT_TRUE(waitUntil([&] { return log.loading.size() == 2; }, 8000));
  EXPECT_TRUE(log.loading[1].second);
  EXPECT_GT(log.loading[1].first, 4500);
  EXPECT_LT(log.loading[1].first, 7000);
  spin(5000);  // past the bounded wait of ensure: it goes on checking, quietly
  EXPECT_TRUE(startup.running());
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(log.ready, 0);
  startup.cancel();
  EXPECT_FALSE(startup.running());
}

TEST_F(Bundle, StartupReportsFailuresAndReadiness) {
  QFile::remove(macos + "/folioctl");
  StartupLog log;
  Startup startup(*daemon, log.hooks());
  startup.startService();
  ASSERT_TRUE(waitUntil([&] { return !log.failures.empty(); }, 5000));
  EXPECT_EQ(log.failures[0], QStringLiteral("Vemo 的安装文件不完整，请重新安装。缺少：folioctl"));
  EXPECT_FALSE(startup.running());
  spin(5500);
  EXPECT_EQ(log.loading.size(), 1u) << "no slow hint after a failure";

  Peer peer(Peer::Mode::Ok);
  env.port = peer.port();
  daemon->retry();
  startup.startService();
  ASSERT_TRUE(waitUntil([&] { return log.ready == 1; }, 5000));
  EXPECT_EQ(log.failures.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
