// The Qt shell in process on a virtual desktop (see e2e/with-desktop.sh):
// the main window's pages, bridge and link policy, and the whole app
// delegate against the reference service from the built bundle.
#include "app_delegate.h"
#include "main_window.h"
#include "pages.h"
#include "pair_window.h"
#include "gnome_setting_write.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QClipboard>
#include <QMimeData>
#include <QSettings>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include "foreign_peer.h"
#include "qt_wait.h"

#include "qstring_print.h"

using namespace vemo;

namespace {

const QString bundle = QStringLiteral(VEMO_BUNDLE_DIR);

QString artifact(const QString& name) {
  const QString dir = qEnvironmentVariable("VEMO_ARTIFACTS", QDir::tempPath());
  QDir().mkpath(dir);
  return QDir(dir).filePath(name);
}

// What the window shows on screen (the web view paints through the
// compositor, so a widget grab can come out empty), saved as an artifact.
bool screenShot(QWidget* w, const QString& name) {
  waitUntil([] { return false; }, 700);
  const QRect r = w->frameGeometry();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  return shot.save(artifact(name));
}

QVariant evalJs(QWebEnginePage* page, const QString& js, int ms = 5000) {
  std::optional<QVariant> out;
  page->runJavaScript(js, [&](const QVariant& v) { out = v; });
  waitUntil([&] { return out.has_value(); }, ms);
  return out.value_or(QVariant());
}

QString bodyText(QWebEnginePage* page) {
  return evalJs(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

void writeConfig(const QString& dir, const QJsonObject& o) {
  QDir().mkpath(dir);
  QFile f(QDir(dir).filePath("config.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
}

// Answers every request with a small page and remembers the request lines,
// on 127.0.0.1 and ::1 (localhost may resolve to either). status gives the
// status of the answer for a request target ("200 OK" when not given); the
// page says it too.
class TinyHttp {
 public:
  explicit TinyHttp(quint16 port, std::function<QByteArray(const QByteArray& target)> status = {})
      : status_(std::move(status)) {
    for (const QHostAddress& a : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
      auto* s = new QTcpServer;
      s->listen(a, port);
      QObject::connect(s, &QTcpServer::newConnection, [this, s] {
        while (QTcpSocket* c = s->nextPendingConnection()) {
          QObject::connect(c, &QTcpSocket::readyRead, c, [this, c] {
            const QByteArray req = c->readAll();
            requests.push_back(QString::fromUtf8(req.left(req.indexOf("\r\n"))));
            raw.push_back({c->localAddress(), req});
            const QByteArray st = status_ ? status_(req.split(' ').value(1)) : QByteArray("200 OK");
            const QByteArray page = st == "200 OK" ? "<html>ok</html>\r\n" : "<html>answered " + st + "</html>";
            c->write("HTTP/1.1 " + st + "\r\nContent-Type: text/html\r\nContent-Length: " +
                     QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            c->disconnectFromHost();
          });
        }
      });
      servers_.emplace_back(s);
    }
  }
  bool saw(const QString& line) const { return std::find(requests.begin(), requests.end(), line) != requests.end(); }
  long count(const QString& line) const { return std::count(requests.begin(), requests.end(), line); }
  std::vector<QString> requests;
  std::vector<std::pair<QHostAddress, QByteArray>> raw;  // where each request came in, and its bytes

 private:
  std::function<QByteArray(const QByteArray& target)> status_;
  std::vector<std::unique_ptr<QTcpServer>> servers_;
};

struct Opened {
  std::vector<QUrl> urls;
  UrlOpener opener() {
    return [this](const QUrl& u) { urls.push_back(u); };
  }
};

class Window : public ::testing::Test {
 protected:
  QTemporaryDir state;
  AppEnv env;
  Opened opened;
  std::unique_ptr<MainWindow> w;
  void SetUp() override {
    env.port = freePort();
    env.lumaricHome = state.path();
    w = std::make_unique<MainWindow>(env, opened.opener());
    w->present();
  }
  bool showsText(const QString& t, int ms = 8000) {
    return waitUntil([&] { return bodyText(w->web()->page()).contains(t); }, ms);
  }
};

TEST_F(Window, LoadingAndFailurePagesAndTheirButtons) {
  w->showLoading(false);
  ASSERT_TRUE(showsText(QStringLiteral("正在启动 Vemo 服务…")));
  EXPECT_FALSE(bodyText(w->web()->page()).contains(QStringLiteral("允许")));
  w->showLoading(true);
  ASSERT_TRUE(showsText(QStringLiteral("请点允许。")));

  int retries = 0;
  w->onRetry = [&] { ++retries; };
  w->showStartupFailure(QStringLiteral("服务坏了 <b>粗体</b> & 更多"));
  ASSERT_TRUE(showsText(QStringLiteral("Vemo 暂时无法启动")));
  EXPECT_TRUE(bodyText(w->web()->page()).contains(QStringLiteral("服务坏了 <b>粗体</b> & 更多")));
  EXPECT_EQ(evalJs(w->web()->page(), "document.querySelectorAll('b').length").toInt(), 0);
  EXPECT_EQ(evalJs(w->web()->page(), "window.LUMARIC_DESKTOP === true").toBool(), true);
  screenShot(w.get(), "failure-page.png");

  evalJs(w->web()->page(), "document.querySelectorAll('button')[0].click()");
  ASSERT_TRUE(waitUntil([&] { return retries == 1; }, 5000)) << "重试 reaches onRetry over the bridge";
  evalJs(w->web()->page(), "document.querySelectorAll('button')[1].click()");
  ASSERT_TRUE(waitUntil([&] { return !opened.urls.empty(); }, 5000));
  EXPECT_EQ(opened.urls.back(), QUrl::fromLocalFile(QDir(state.path()).filePath("daemon.log")));

  // Malformed page messages are ignored.
  for (const char* js : {"window.webkit.messageHandlers.native.postMessage('retryService')",
                         "window.webkit.messageHandlers.native.postMessage({action: 5})",
                         "window.webkit.messageHandlers.native.postMessage({})"})
    evalJs(w->web()->page(), js);
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(retries, 1);
}

TEST_F(Window, LinkPolicyAndNewWindows) {
  const QString html = QStringLiteral(
                           "<html><style>a{display:block;width:300px;height:60px}</style><body>"
                           "<a id=local href='http://127.0.0.1:%1/inside'>in</a>"
                           "<a id=lh href='http://localhost:%1/'>lh</a><a id=mail href='mailto:a@b.c'>m</a>"
                           "<form id=f method=post action='http://localhost:%1/form'></form></body></html>")
                           .arg(env.port);
  TinyHttp http(quint16(env.port));
  auto setPage = [&] {
    w->web()->page()->setHtml(html, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(env.port)));
    // Ready when this document (not a late one from before) has its form.
    ASSERT_TRUE(waitUntil(
        [&] {
          return evalJs(w->web()->page(), "!!document.getElementById('f') && location.pathname === '/'").toBool();
        },
        8000));
    waitUntil([] { return false; }, 300);  // the first frame, before input reaches the page
  };
  struct Case {
    const char* id;
    bool external;
  };
  for (const Case& c : {Case{"lh", true}, Case{"mail", true}, Case{"local", false}}) {
    setPage();
    opened.urls.clear();
    // A real click on the link, as a user makes it.
    const QVariantList r =
        evalJs(w->web()->page(),
               QStringLiteral("(function(){var b=document.getElementById('%1').getBoundingClientRect();return "
                              "[b.x+b.width/2,b.y+b.height/2];})()")
                   .arg(c.id))
            .toList();
    ASSERT_EQ(r.size(), 2);
    QWidget* target = w->web()->focusProxy();
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(r[0].toInt(), r[1].toInt()));
    if (c.external) {
      ASSERT_TRUE(waitUntil([&] { return !opened.urls.empty(); }, 5000)) << c.id;
      EXPECT_NE(opened.urls.front().host(), "127.0.0.1");
    } else {
      ASSERT_TRUE(waitUntil([&] { return http.saw("GET /inside HTTP/1.1"); }, 5000)) << c.id;
      EXPECT_TRUE(opened.urls.empty());
    }
  }
  setPage();
  opened.urls.clear();
  evalJs(w->web()->page(), "document.getElementById('f').submit()");
  ASSERT_TRUE(waitUntil([&] { return http.saw("POST /form HTTP/1.1"); }, 5000)) << "a form stays in the window";
  EXPECT_TRUE(opened.urls.empty());

  setPage();
  evalJs(w->web()->page(), "window._w = window.open('https://example.org/x')");
  ASSERT_TRUE(waitUntil([&] { return !opened.urls.empty(); }, 5000));
  EXPECT_EQ(opened.urls.front(), QUrl("https://example.org/x"));
  // The engine hands the page a window object at once; it is closed as
  // soon as the app declines to create the window.
  EXPECT_TRUE(
      waitUntil([&] { return evalJs(w->web()->page(), "window._w === null || window._w.closed").toBool(); }, 3000))
      << "the page keeps no window";
}

TEST_F(Window, TextPromptsAnswerWithTheFieldOrNothing) {
  struct Case {
    const char* button;
    const char* typed;
    const char* want;
  };
  for (const Case& c : {Case{"好", "李雷", "李雷"}, Case{"取消", "ignored", "<null>"}}) {
    // Answer the modal prompt once it is up.
    QTimer poll;
    bool sawDefault = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (!dlg) return;
      poll.stop();
      auto* field = dlg->findChild<QLineEdit*>();
      sawDefault = field && field->text() == QStringLiteral("默认") && field->size() == QSize(280, 24);
      if (field) field->setText(QString::fromUtf8(c.typed));
      for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(c.button)) b->click();
    });
    poll.start(50);
    const QVariant got =
        evalJs(w->web()->page(), "(function(){var v=prompt('你的名字','默认');return v===null?'<null>':v;})()", 10000);
    EXPECT_EQ(got.toString(), QString::fromUtf8(c.want)) << c.button;
    EXPECT_TRUE(sawDefault) << c.button;
  }
}

TEST_F(Window, ZoomFollowsTheTitleBarDoubleClickSetting) {
  const char* schema = "org.gnome.desktop.wm.preferences";
  if (!setGnomeString(schema, "action-double-click-titlebar", "toggle-maximize")) GTEST_SKIP() << "no GNOME schema";
  w->showLoading(false);
  ASSERT_TRUE(showsText(QStringLiteral("正在启动")));
  const QJsonObject zoom{{"action", "zoom"}};
  struct Case {
    const char* setting;
    std::function<bool()> expect;
  };
  const Case cases[] = {
      {"toggle-maximize", [&] { return w->isMaximized(); }},
      {"toggle-maximize", [&] { return !w->isMaximized(); }},
      {"none", [&] { return !w->isMaximized() && !w->isMinimized(); }},
      {"minimize", [&] { return w->isMinimized(); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setGnomeString(schema, "action-double-click-titlebar", c.setting));
    w->handleMessage(zoom);
    EXPECT_TRUE(waitUntil(c.expect, 3000)) << c.setting;
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(c.expect()) << c.setting;
  }
}

TEST(WindowFrame, FirstStartCentresAndARestoredFrameKeepsItsPlace) {
  QSettings().remove("LumaricMain");
  AppEnv env;
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  {
    MainWindow first(env, [](const QUrl&) {});
    first.present();
    ASSERT_TRUE(waitUntil([&] { return first.isVisible(); }, 3000));
    waitUntil([] { return false; }, 300);
    EXPECT_LT((first.geometry().center() - centre).manhattanLength(), 40) << "a first start centres the window";
    EXPECT_EQ(first.size(), QSize(1280, 820));
    first.move(40, 300);
    waitUntil([&] { return (first.pos() - QPoint(40, 300)).manhattanLength() < 40; }, 3000);
    waitUntil([] { return false; }, 300);
  }  // the frame is saved as the window goes
  MainWindow again(env, [](const QUrl&) {});
  again.present();
  waitUntil([] { return false; }, 500);
  EXPECT_LT((again.pos() - QPoint(40, 300)).manhattanLength(), 40) << "restored at its saved place";
}

TEST(WindowLoad, TheInterfaceOfAServiceBoundToIPv6LoopbackGetsTheCookie) {
  QTemporaryDir state;
  writeConfig(state.path(), {{"token", "v6-token"}});
  EnvSource src;
  src.port = std::to_string(freePort());
  src.bind = "::1";
  src.lumaricHome = state.path().toStdString();
  const AppEnv env = computeAppEnv(state.path(), src);
  TinyHttp http(quint16(env.port));  // on 127.0.0.1 and ::1
  MainWindow w(env, [](const QUrl&) {});
  w.present();
  w.load();
  auto sawLoad = [&] {
    for (const auto& [at, req] : http.raw)
      if (req.startsWith("GET /?desktop=1 HTTP/1.1")) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(sawLoad, 10000));
  for (const auto& [at, req] : http.raw) {
    if (!req.startsWith("GET /?desktop=1 ")) continue;
    EXPECT_EQ(at, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_TRUE(req.contains("\r\nHost: [::1]:" + QByteArray::number(env.port) + "\r\n")) << req.toStdString();
    EXPECT_TRUE(req.contains("wq=v6-token")) << req.toStdString();
  }
  const QString want = QStringLiteral("http://[::1]:%1/?desktop=1").arg(env.port);
  EXPECT_TRUE(waitUntil([&] { return w.web()->url().toString() == want; }, 5000))
      << w.web()->url().toString().toStdString();
}

TEST_F(Window, AForeignListenerGetsNoCookieAndTheFailurePageSaysWhy) {
  QProcess peer;
  const quint16 port = startForeignPeer(peer);
  if (!port) GTEST_SKIP() << "needs root to run a peer as another user";
  env.port = port;
  writeConfig(state.path(), {{"token", "cookie-for-me-only"}});
  w->showLoading(false);
  w->load();
  ASSERT_TRUE(showsText(QStringLiteral("属于另一个用户"))) << bodyText(w->web()->page()).toStdString();
  EXPECT_TRUE(showsText(QStringLiteral("Vemo 暂时无法启动")));
  waitUntil([] { return false; }, 2000);  // past a load retry
  const QByteArray seen = peer.readAllStandardOutput();
  EXPECT_FALSE(seen.contains("cookie-for-me-only")) << seen.toStdString();
  EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
  peer.kill();
  peer.waitForFinished(3000);
}

TEST_F(Window, LoadWithoutTokenKeepsTheLoadingPage) {
  w->showLoading(false);
  ASSERT_TRUE(showsText(QStringLiteral("正在启动")));
  w->load();
  waitUntil([] { return false; }, 1500);
  EXPECT_TRUE(w->web()->url().scheme() != "http");
  EXPECT_TRUE(bodyText(w->web()->page()).contains(QStringLiteral("正在启动")));
}

TEST_F(Window, FailedLoadsRetryEveryOneAndAHalfSeconds) {
  // Nothing listens on the port: every load of the interface fails at once.
  std::vector<qint64> starts;
  QElapsedTimer t;
  t.start();
  QObject::connect(w->web()->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && info.url().scheme() == "http")
      starts.push_back(t.elapsed());
  });
  writeConfig(state.path(), {{"token", "tok-en_123"}});
  w->showLoading(false);
  w->load();
  ASSERT_TRUE(waitUntil([&] { return starts.size() >= 4; }, 15000)) << starts.size();
  // A failed load leaves the local page on screen once it has settled.
  EXPECT_TRUE(showsText(QStringLiteral("正在启动"), 3000)) << "the local page stays";
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GT(starts[i] - starts[i - 1], 1400) << i;
    EXPECT_LT(starts[i] - starts[i - 1], 3500) << i;
  }
}

TEST_F(Window, AnsweredPagesAreShownWhateverTheirStatus) {
  // The interface asks to pair (401); a form posts to a path that is not there (404).
  TinyHttp http(quint16(env.port), [](const QByteArray& target) -> QByteArray {
    if (target.startsWith("/?desktop=1")) return "401 Unauthorized";
    return target == "/form" ? "404 Not Found" : "200 OK";
  });
  writeConfig(state.path(), {{"token", "tok-en_123"}});
  const QString home = QStringLiteral("GET /?desktop=1 HTTP/1.1");
  w->showLoading(false);
  w->load();
  ASSERT_TRUE(showsText(QStringLiteral("answered 401 Unauthorized"))) << bodyText(w->web()->page()).toStdString();
  waitUntil([] { return false; }, 3500);  // past two retries, were it one
  EXPECT_EQ(http.count(home), 1) << "an answer is no failed load";
  EXPECT_TRUE(bodyText(w->web()->page()).contains(QStringLiteral("answered 401"))) << "the page stays on screen";

  evalJs(
      w->web()->page(),
      "var f=document.createElement('form');f.method='post';f.action='/form';document.body.appendChild(f);f.submit()");
  ASSERT_TRUE(showsText(QStringLiteral("answered 404 Not Found"))) << bodyText(w->web()->page()).toStdString();
  waitUntil([] { return false; }, 3500);
  EXPECT_EQ(http.count(home), 1) << "no way back home after an answered form";
  EXPECT_EQ(w->web()->url().path(), "/form");
  EXPECT_TRUE(bodyText(w->web()->page()).contains(QStringLiteral("answered 404")));
}

TEST_F(Window, ATokenThatCannotBeACookieIsExplainedWithoutShowingIt) {
  TinyHttp http(quint16(env.port));
  const QString why = unusableTokenMessage(QDir(state.path()).filePath("config.json"));
  for (const char* token :
       {"with space", "semi;colon", "quote\"d", "back\\slash", "comma,", "ctrl\x01", "令牌-token"}) {
    w->showLoading(false);
    ASSERT_TRUE(showsText(QStringLiteral("正在启动")));
    writeConfig(state.path(), {{"token", QString::fromUtf8(token)}});
    w->load();
    ASSERT_TRUE(showsText(QStringLiteral("Vemo 暂时无法启动"))) << token;
    const QString text = bodyText(w->web()->page());
    EXPECT_TRUE(text.contains(why)) << token << ": " << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromUtf8(token))) << token;
  }
  EXPECT_TRUE(http.requests.empty()) << "the interface is not asked without its cookie";
  // A usable token opens the interface again.
  writeConfig(state.path(), {{"token", "tok-en_123"}});
  w->load();
  EXPECT_TRUE(waitUntil([&] { return http.saw("GET /?desktop=1 HTTP/1.1"); }, 10000));
}

// A bundle made of links into the built one. When this build has no
// lumaric-helper (it belongs to another part of the tree), a stand-in file
// takes its place: the reference service never runs it.
QString linkedBundle(const QString& root) {
  const QString contents = root + "/Vemo.app/Contents";
  QDir().mkpath(contents + "/MacOS");
  QFile::link(bundle + "/Contents/Info.json", contents + "/Info.json");
  QFile::link(bundle + "/Contents/Resources", contents + "/Resources");
  for (const char* f : {"node", "folioctl", "lumaric-helper"}) {
    const QString src = bundle + "/Contents/MacOS/" + f;
    if (QFileInfo::exists(src)) {
      QFile::link(QFileInfo(src).absoluteFilePath(), contents + "/MacOS/" + f);
    } else {
      QFile stand(contents + "/MacOS/" + f);
      stand.open(QIODevice::WriteOnly);
    }
  }
  return contents + "/MacOS";
}

// The app delegate against an event-stream double that sends two events
// back to back, as a service does on every new connection.
TEST(Events, ApplyInTheOrderTheyCome) {
  QTemporaryDir state;
  writeConfig(state.path(), {{"token", "order-token"}});
  QWebSocketServer server("double", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QWebSocket* peer = nullptr;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] { peer = server.nextPendingConnection(); });
  AppEnv env;
  env.port = server.serverPort();
  env.lumaricHome = state.path();
  AppDelegate app(env, {});
  app.events().connectEvents();
  ASSERT_TRUE(waitUntil([&] { return peer && app.events().connected(); }, 10000));
  struct Case {
    const char* first;
    const char* second;
    const char* state;
    size_t viewers;
  };
  const Case cases[] = {
      {R"({"t":"hello","boot":{"projects":[{"status":"working"}]}})", R"({"t":"viewers","list":[]})", "working", 0},
      {R"({"t":"status","status":"needs_you"})", R"({"t":"viewers","list":[{"label":"iPhone","title":"Mail"}]})",
       "needs_you", 1},
      {R"({"t":"status","status":"error"})", R"({"t":"viewers","list":[]})", "idle", 0},
      {R"({"t":"hello","boot":{"projects":[{"status":"needs_you"}]}})", R"({"t":"viewers","list":[]})", "needs_you", 0},
  };
  for (const Case& c : cases) {
    peer->sendTextMessage(QString::fromUtf8(c.first));
    peer->sendTextMessage(QString::fromUtf8(c.second));
    peer->flush();
    EXPECT_TRUE(waitUntil([&] { return app.state() == c.state && app.viewers().size() == c.viewers; }, 5000))
        << c.first << " then " << c.second << ": " << app.state().toStdString();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(app.state(), c.state) << "and it stays";
  }
}

// The whole app against the reference service of the built bundle.
class App : public ::testing::Test {
 protected:
  QTemporaryDir state;
  QTemporaryDir bundleCopy;
  AppEnv env;
  Opened opened;
  std::unique_ptr<AppDelegate> app;
  QNetworkAccessManager net;
  QString token = QStringLiteral("ui-test-token-0123456789abcdef");

  void SetUp() override {
    qunsetenv("LUMARIC_BIND");
    const quint16 port = freePort();
    qputenv("LUMARIC_PORT", QByteArray::number(port));
    qputenv("LUMARIC_HOME", state.path().toUtf8());
    env = computeAppEnv(linkedBundle(bundleCopy.path()), currentEnvSource());
    writeConfig(state.path(), {{"token", token}, {"lanDirect", true}});
  }
  void TearDown() override {
    if (app) app->terminate();
    app.reset();
  }
  void start(const std::function<void(AppDelegate::Platform&)>& adjust = {}, bool atLogin = false) {
    AppDelegate::Platform p;
    p.open = opened.opener();
    p.addresses = [] {
      return std::vector<AddressEntry>{{tailscaleLabel, "100.101.102.103"}, {lanLabel, "192.168.1.5"}};
    };
    p.screenAccess = [] { return true; };
    p.accessibility = [] { return false; };
    if (adjust) adjust(p);
    app = std::make_unique<AppDelegate>(env, p);
    app->launch(atLogin);
  }
  QByteArray call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(env.port).arg(path)));
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* r = net.sendCustomRequest(req, method, body);
    waitUntil([&] { return r->isFinished(); }, 5000);
    const QByteArray out = r->readAll();
    r->deleteLater();
    return out;
  }
  std::vector<QString> menuTitles(QMenu* m) {
    std::vector<QString> out;
    for (QAction* a : m->actions()) out.push_back(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
  }
  QAction* action(QMenu* m, const QString& title) {
    for (QAction* a : m->actions()) {
      if (a->text() == title) return a;
      if (a->menu())
        if (QAction* sub = action(a->menu(), title)) return sub;
    }
    return nullptr;
  }
};

TEST_F(App, StartsTheServiceShowsTheInterfaceAndFollowsEvents) {
  start();
  QWebEnginePage* page = app->mainWindow()->web()->page();
  ASSERT_TRUE(waitUntil([&] { return bodyText(page).contains(QStringLiteral("桌面版：是")); }, 30000))
      << bodyText(page).toStdString();
  EXPECT_TRUE(app->daemon().owned());
  EXPECT_GT(app->daemon().childPid(), 0);
  EXPECT_EQ(app->mainWindow()->web()->url().toString(), QStringLiteral("http://127.0.0.1:%1/?desktop=1").arg(env.port));
  EXPECT_EQ(app->mainWindow()->windowTitle(), "Vemo");
  EXPECT_FALSE(bodyText(page).contains(token));
  screenShot(app->mainWindow(), "main-window.png");
  ASSERT_TRUE(waitUntil([&] { return app->events().connected(); }, 10000));

  // Heading and items as the menu opens.
  app->rebuildStatusMenu();
  std::vector<QString> titles = menuTitles(app->statusMenu());
  const std::vector<QString> want = {"空闲",
                                     "---",
                                     "打开 Vemo",
                                     "配对 iPhone…",
                                     "---",
                                     "✓ 屏幕录制（远程桌面）",
                                     "✗ 辅助功能（远程操控、Codex 插话）",
                                     "---",
                                     "防止 Mac 休眠",
                                     "允许被控制",
                                     "---",
                                     "服务：由 Vemo 运行",
                                     "退出 Vemo"};
  EXPECT_EQ(titles, want);
  EXPECT_FALSE(app->statusMenu()->actions()[0]->isEnabled());
  EXPECT_EQ(action(app->statusMenu(), "打开 Vemo")->shortcut(), QKeySequence("Ctrl+O"));

  // A "status" event changes the icon and the heading.
  call("POST", "/api/events", R"({"t":"status","status":"working"})");
  ASSERT_TRUE(waitUntil([&] { return app->state() == "working"; }, 5000));
  EXPECT_EQ(app->iconName(), "ellipsis.bubble");
  EXPECT_EQ(app->tray()->toolTip(), QStringLiteral("Vemo 正在工作"));
  app->rebuildStatusMenu();
  EXPECT_EQ(app->statusMenu()->actions()[0]->text(), QStringLiteral("正在干活…"));

  // Viewers: one line per distinct viewer, the eye icon wins.
  call("POST", "/api/state",
       R"({"viewers":[{"label":"iPhone","title":"Safari"},{"label":"iPhone","title":"Safari"},{}]})");
  ASSERT_TRUE(waitUntil([&] { return app->viewers().size() == 3; }, 5000));
  // The icon follows on the main queue, just after the viewer list.
  EXPECT_TRUE(waitUntil([&] { return app->iconName() == "eye.circle.fill"; }, 2000)) << app->iconName().toStdString();
  app->rebuildStatusMenu();
  titles = menuTitles(app->statusMenu());
  ASSERT_GE(titles.size(), 5u);
  EXPECT_EQ(titles[1], QStringLiteral("iPhone 正在查看：Safari"));
  EXPECT_EQ(titles[2], QStringLiteral("设备 正在查看："));
  EXPECT_EQ(titles[3], QStringLiteral("断开所有远程查看"));
  action(app->statusMenu(), QStringLiteral("断开所有远程查看"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return app->viewers().empty(); }, 5000)) << "stop-all, then the service's viewers event";
  EXPECT_TRUE(waitUntil([&] { return app->iconName() == "ellipsis.bubble"; }, 2000)) << app->iconName().toStdString();

  // Paired phones: listed in the tray and the window's interface, forgotten from either.
  call("GET", "/pair?t=" + token);
  call("GET", "/pair?t=" + token);
  ASSERT_TRUE(waitUntil([&] { return app->devices().size() == 2; }, 5000));
  const QString listed = "document.querySelectorAll('#devices li[data-id]').length";
  EXPECT_TRUE(waitUntil([&] { return evalJs(page, listed).toInt() == 2; }, 5000));
  app->rebuildStatusMenu();
  QMenu* paired = nullptr;
  for (QAction* a : app->statusMenu()->actions())
    if (a->menu() && a->text() == QStringLiteral("已配对的手机（2）")) paired = a->menu();
  ASSERT_TRUE(paired);
  ASSERT_EQ(paired->actions().size(), 2);
  EXPECT_TRUE(paired->actions()[1]->text().startsWith(QStringLiteral("忘记 浏览器 2（最近 ")))
      << paired->actions()[1]->text().toStdString();
  paired->actions()[1]->trigger();
  ASSERT_TRUE(waitUntil([&] { return app->devices().size() == 1; }, 5000));
  EXPECT_EQ(app->devices()[0].label, QStringLiteral("浏览器"));
  EXPECT_TRUE(waitUntil([&] { return evalJs(page, listed).toInt() == 1; }, 5000));
  evalJs(page, "document.querySelector('#devices button.forget').click()");
  EXPECT_TRUE(waitUntil([&] { return app->devices().empty(); }, 5000)) << "forgotten from the window's interface";

  call("POST", "/api/events", R"({"t":"status","status":"error"})");
  ASSERT_TRUE(waitUntil([&] { return app->state() == "idle"; }, 5000));
  EXPECT_EQ(app->iconName(), "VemoMenu");

  // Choosing a setting moves the check mark at once and posts it.
  app->rebuildStatusMenu();
  QAction* screen = action(app->statusMenu(), QStringLiteral("屏幕常亮（不锁屏，远程桌面随时可用）"));
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isChecked());
  EXPECT_TRUE(action(app->statusMenu(), QStringLiteral("保持联网（不睡眠，屏幕会锁）"))->isChecked());
  screen->trigger();
  EXPECT_EQ(app->awake(), "screen");
  ASSERT_TRUE(waitUntil([&] { return call("GET", "/api/settings/awake") == R"({"mode":"screen"})"; }, 5000));
  action(app->statusMenu(), QStringLiteral("仅手机"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return call("GET", "/api/settings/control") == R"({"mode":"phones"})"; }, 5000));
  app->rebuildStatusMenu();
  EXPECT_TRUE(action(app->statusMenu(), QStringLiteral("屏幕常亮（不锁屏，远程桌面随时可用）"))->isChecked());
  EXPECT_TRUE(action(app->statusMenu(), QStringLiteral("仅手机"))->isChecked());

  // The service restarts after it dies, and the event stream comes back.
  const qint64 first = app->daemon().childPid();
  const int opens = app->events().opens();
  ::kill(pid_t(first), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return app->daemon().childPid() > 0 && app->daemon().childPid() != first; }, 8000));
  ASSERT_TRUE(waitUntil([&] { return app->events().connected() && app->events().opens() > opens; }, 10000));

  // Quitting stops the service it owns.
  const pid_t child = pid_t(app->daemon().childPid());
  app->terminate();
  app.reset();
  EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; }, 5000));
}

TEST_F(App, WithoutATrayHostTheMainWindowCarriesTheStatusMenu) {
  bool tray = false;
  QTemporaryDir config;
  const AutostartPlaces places{config.path() + "/autostart", {config.path() + "/xdg/autostart"}, "/opt/Vemo"};
  start([&](AppDelegate::Platform& p) {
    p.trayAvailable = [&] { return tray; };
    p.autostart = places;
  });
  ASSERT_TRUE(waitUntil([&] { return app->events().connected(); }, 30000));
  EXPECT_TRUE(app->trayless());
  EXPECT_TRUE(app->mainWindow()->isVisible());
  QMenu* menu = app->windowStatusMenu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->menuAction()->isVisible());
  EXPECT_TRUE(app->mainWindow()->menuBar()->actions().contains(menu->menuAction()));

  // The same entries as the tray's menu, the login switch among them.
  app->rebuildStatusMenu(menu);
  app->rebuildStatusMenu();
  EXPECT_EQ(menuTitles(menu), menuTitles(app->statusMenu()));
  for (const char* title : {"空闲", "配对 iPhone…", "防止 Mac 休眠", "允许被控制", "登录时启动 Vemo", "退出 Vemo"})
    EXPECT_TRUE(action(menu, QString::fromUtf8(title))) << title;

  // Its keys stay with the menu bar's items: bound twice, they would fire neither.
  EXPECT_TRUE(action(menu, QStringLiteral("退出 Vemo"))->shortcut().isEmpty());
  EXPECT_EQ(action(app->statusMenu(), QStringLiteral("退出 Vemo"))->shortcut(), QKeySequence("Ctrl+Q"));

  QAction* login = action(menu, QStringLiteral("登录时启动 Vemo"));
  ASSERT_TRUE(login);
  EXPECT_FALSE(login->isChecked());
  login->trigger();
  EXPECT_TRUE(autostartEnabled(places));
  app->rebuildStatusMenu(menu);
  EXPECT_TRUE(action(menu, QStringLiteral("登录时启动 Vemo"))->isChecked());

  action(menu, QStringLiteral("配对 iPhone…"))->trigger();
  EXPECT_TRUE(app->pairWindow());

  // A viewer shows in the window's menu too, with the way to stop it.
  call("POST", "/api/state", R"({"viewers":[{"label":"iPhone","title":"Safari"}]})");
  ASSERT_TRUE(waitUntil([&] { return app->viewers().size() == 1; }, 5000));
  app->rebuildStatusMenu(menu);
  EXPECT_TRUE(action(menu, QStringLiteral("iPhone 正在查看：Safari")));
  EXPECT_TRUE(action(menu, QStringLiteral("断开所有远程查看")));

  // A tray host that comes later takes the menu back.
  tray = true;
  app->checkTray();
  EXPECT_FALSE(app->trayless());
  EXPECT_FALSE(menu->menuAction()->isVisible());
}

TEST_F(App, AtLoginTheWindowWaitsUntilAskedForWhereATrayShowsTheIcon) {
  for (const bool tray : {true, false}) {
    start([tray](AppDelegate::Platform& p) { p.trayAvailable = [tray] { return tray; }; }, true);
    EXPECT_EQ(app->mainWindow()->isVisible(), !tray) << (tray ? "with a tray" : "without a tray");
    app->showMain();
    EXPECT_TRUE(app->mainWindow()->isVisible());
    app->terminate();
    app.reset();
  }
}

TEST_F(App, PairingWindowQrCodeDecodesToThePairingLink) {
  start();
  ASSERT_TRUE(waitUntil([&] { return app->events().connected(); }, 30000));
  app->showPair();
  PairWindow* first = app->pairWindow();
  ASSERT_TRUE(first);
  app->showPair();
  EXPECT_NE(app->pairWindow(), first) << "each opening gives a fresh window";
  PairWindow* pw = app->pairWindow();
  EXPECT_EQ(pw->windowTitle(), QStringLiteral("配对 iPhone"));
  // As wide as before, taller to hold the browser code too.
  EXPECT_EQ(pw->width(), 380);
  EXPECT_GT(pw->height(), 520);
  waitUntil([] { return false; }, 300);
  const QString want =
      "lumaric://pair?url=http%3A%2F%2F100%2E101%2E102%2E103%3A" + QString::number(env.port) + "&t=" + token;
  const QString browser = "http://100.101.102.103:" + QString::number(env.port) + "/pair?t=" + token;
  EXPECT_EQ(pw->pairingText(), want);
  EXPECT_EQ(pw->browserText(), browser);
  ASSERT_TRUE(pw->findChild<QLabel*>("qr"));
  ASSERT_TRUE(pw->findChild<QLabel*>("browserQr"));
  ASSERT_TRUE(screenShot(pw, "pair-window.png"));
  const QString png = artifact("pair-window.png");
  QProcess z;
  z.start("zbarimg", {"--raw", "-q", png});
  ASSERT_TRUE(z.waitForFinished(20000));
  // Both codes are on screen and readable: the app's link and the browser link.
  QStringList decoded = QString::fromUtf8(z.readAllStandardOutput()).trimmed().split('\n');
  decoded.sort();
  EXPECT_EQ(decoded, QStringList({browser, want}));
  // The token is only in the QR codes and the copied link, never in a label.
  for (QLabel* l : pw->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(token)) << l->text().toStdString();
  bool sawList = false, sawCaption = false;
  for (QLabel* l : pw->findChildren<QLabel*>()) {
    sawList |= l->text() == QStringLiteral("局域网（同一 Wi-Fi）：http://192.168.1.5:%1/pair?t=…").arg(env.port);
    sawCaption |= l->text() == QStringLiteral("用手机相机扫码，在浏览器中打开");
  }
  EXPECT_TRUE(sawList);
  EXPECT_TRUE(sawCaption);

  // The browser link goes to the clipboard, marked as a secret for clipboard managers.
  pw->copyLink();
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->text(), "http://100.101.102.103:" + QString::number(env.port) + "/pair?t=" + token);
  EXPECT_EQ(clip->data("x-kde-passwordManagerHint"), "secret");
  QGuiApplication::clipboard()->setText("before");
  writeConfig(state.path(), {{"lanDirect", true}});
  pw->copyLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "without a token nothing is copied";
  app->showPair();
  EXPECT_TRUE(app->pairWindow()->findChild<QLabel*>("qr")) << "the app's code stays, its link ending in &t=";
  EXPECT_FALSE(app->pairWindow()->findChild<QLabel*>("browserQr")) << "a browser link without a token pairs nothing";
  EXPECT_EQ(app->pairWindow()->size(), QSize(380, 520));

  // Without LAN access the window explains the account route and has no code.
  writeConfig(state.path(), {{"token", token}, {"lanDirect", false}});
  app->showPair();
  EXPECT_FALSE(app->pairWindow()->findChild<QLabel*>("qr"));
  EXPECT_TRUE(app->pairWindow()->pairingText().isEmpty());
}

// From the default set-up (this computer only) the window's one action lets
// phones in: lanDirect is set, the service restarts listening on every
// address, and the browser code shows; the second button turns it off again.
TEST_F(App, PairingWindowLetsPhonesInAndOutAgain) {
  writeConfig(state.path(), {{"token", token}, {"lanDirect", false}});
  start();
  ASSERT_TRUE(waitUntil([&] { return app->events().connected(); }, 30000));
  auto listening = [&](const QString& where) {
    QFile log(env.logPath());
    return log.open(QIODevice::ReadOnly) &&
           log.readAll().contains(QStringLiteral("listening on %1:%2").arg(where).arg(env.port).toUtf8());
  };
  auto config = [&] {
    QFile f(env.configPath());
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
  };
  EXPECT_TRUE(listening("127.0.0.1"));
  app->showPair();
  PairWindow* pw = app->pairWindow();
  EXPECT_FALSE(pw->findChild<QLabel*>("browserQr"));
  auto* allow = pw->findChild<QPushButton*>("allowLan");
  ASSERT_TRUE(allow);
  EXPECT_EQ(allow->text(), QStringLiteral("允许同一 Wi-Fi 的手机连接"));
  ASSERT_TRUE(screenShot(pw, "pair-window-local.png"));
  const qint64 before = app->daemon().childPid();
  allow->click();
  EXPECT_EQ(config().value("lanDirect"), QJsonValue(true));
  EXPECT_EQ(config().value("token").toString(), token) << "the other keys are kept";
  ASSERT_TRUE(waitUntil([&] { return listening("0.0.0.0"); }, 15000));
  EXPECT_NE(app->daemon().childPid(), before);
  EXPECT_EQ(app->daemon().restarts(), 0) << "an asked-for restart is not an exit in a row";
  EXPECT_TRUE(pw->findChild<QLabel*>("browserQr"));
  EXPECT_EQ(pw->browserText(), "http://100.101.102.103:" + QString::number(env.port) + "/pair?t=" + token);
  ASSERT_TRUE(screenShot(pw, "pair-window-lan.png"));

  QFile::remove(env.logPath());
  auto* off = pw->findChild<QPushButton*>("stopLan");
  ASSERT_TRUE(off);
  off->click();
  EXPECT_EQ(config().value("lanDirect"), QJsonValue(false));
  ASSERT_TRUE(waitUntil([&] { return listening("127.0.0.1"); }, 15000));
  EXPECT_TRUE(pw->findChild<QPushButton*>("allowLan"));
  EXPECT_FALSE(pw->findChild<QLabel*>("browserQr"));
}

TEST_F(App, LeavesAnExternalServiceAlone) {
  QProcess external;
  external.setWorkingDirectory(bundle + "/Contents/Resources/runtime");
  external.start(env.nodePath, {"daemon/src/index.js"});
  ASSERT_TRUE(external.waitForStarted());
  ServiceClient probe(env);
  QObject ctx;
  bool up = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::optional<bool> h;
        probe.healthy(&ctx, [&](bool ok) { h = ok; });
        waitUntil([&] { return h.has_value(); }, 3000);
        return up = h.value_or(false);
      },
      10000));
  start();
  QWebEnginePage* page = app->mainWindow()->web()->page();
  ASSERT_TRUE(waitUntil([&] { return bodyText(page).contains(QStringLiteral("桌面版：是")); }, 30000));
  EXPECT_FALSE(app->daemon().owned());
  EXPECT_EQ(app->daemon().childPid(), 0);
  app->rebuildStatusMenu();
  EXPECT_TRUE(action(app->statusMenu(), QStringLiteral("服务：外部运行中")));
  app->terminate();
  app.reset();
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(external.state(), QProcess::Running) << "quitting leaves an external service running";
  external.terminate();
  external.waitForFinished(3000);
}

TEST_F(App, MissingFileShowsTheFailurePageAndRetryTriesAgain) {
  // A copy of the bundle without folioctl.
  QTemporaryDir copy;
  const QString macos = copy.filePath("Vemo.app/Contents/MacOS");
  ASSERT_TRUE(QDir().mkpath(macos));
  ASSERT_TRUE(QDir().mkpath(copy.filePath("Vemo.app/Contents/Resources")));
  ASSERT_TRUE(
      QFile::link(bundle + "/Contents/Resources/runtime", copy.filePath("Vemo.app/Contents/Resources/runtime")));
  ASSERT_TRUE(QFile::link(env.nodePath, macos + "/node"));
  ASSERT_TRUE(QFile::link(env.executableDir + "/lumaric-helper", macos + "/lumaric-helper"));
  env = computeAppEnv(macos, currentEnvSource());
  start();
  QWebEnginePage* page = app->mainWindow()->web()->page();
  const QString msg = QStringLiteral("Vemo 的安装文件不完整，请重新安装。缺少：folioctl");
  ASSERT_TRUE(waitUntil([&] { return bodyText(page).contains(msg); }, 15000)) << bodyText(page).toStdString();
  EXPECT_FALSE(app->daemon().owned());
  // Supply the file and press 重试: the service starts and the interface shows.
  QFile::link(bundle + "/Contents/MacOS/folioctl", macos + "/folioctl");
  evalJs(page, "document.querySelectorAll('button')[0].click()");
  ASSERT_TRUE(waitUntil([&] { return bodyText(page).contains(QStringLiteral("桌面版：是")); }, 30000))
      << bodyText(page).toStdString();
  EXPECT_TRUE(app->daemon().owned());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setOrganizationName("VemoTest");
  QApplication::setApplicationName("VemoTest");
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
