#include "main_window.h"

#include "listener_owner.h"
#include "pages.h"
#include "platform.h"
#include "script_relay.h"
#include "zoom_action.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace vemo {

static const char* frameKey = "LumaricMain/geometry";

static QWebEngineScript documentStartScript(const QString& name, const QString& source) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(source);
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(false);
  return s;
}

static const char* const handedSchemes[] = {"mailto", "tel", "sms"};

MainWindow::MainWindow(const AppEnv& env, UrlOpener open) : env_(env), open_(std::move(open)) {
  // The web engine gives links of these schemes to the desktop directly;
  // route them through the same opener as other foreign links.
  for (const char* s : handedSchemes) QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "openSchemeUrl");
  // A named profile keeps cookies and storage on disk across restarts.
  profile_ = new QWebEngineProfile(QStringLiteral("Vemo"), this);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  profile_->scripts()->insert(
      documentStartScript(QStringLiteral("desktop"), QStringLiteral("window.LUMARIC_DESKTOP = true;")));
  profile_->scripts()->insert(documentStartScript(QStringLiteral("bridge"), bridgeScriptSource()));

  web_ = new QWebEngineView(this);
  page_ = new WebPage(profile_, open_, env_.host, web_);
  web_->setPage(page_);
  page_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

  relay_ = new ScriptRelay(this);
  relay_->target = this;
  QPointer<MainWindow> self(this);
  relay_->deliver = [self](const QJsonValue& body) {
    if (self) self->handleMessage(body);
  };
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("native"), relay_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (info.url().scheme() == QLatin1String("data")) {
      // A local page replaced by a newer one is not the one on its way.
      if (info.errorCode() == -3) return;
      localFinished();
      return;
    }
    if (info.url().scheme() == QLatin1String("http")) loadTimeout_.stop();
    // The service answered, whatever the status (a page asking to pair, a
    // form's 404): its page is on screen like any other.
    const bool answered = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                          info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (answered) {
      if (info.url().scheme() == QLatin1String("http")) localHtml_.clear();
      return;
    }
    // Nothing answered. -3 is a navigation superseded by a newer one, not a failure.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != -3) loadFailed();
  });
  pendingTimer_.setSingleShot(true);
  connect(&pendingTimer_, &QTimer::timeout, this, [this] { localFinished(); });
  // The web engine has no request time-out of its own: a load of the
  // interface that has not finished after 60 s counts as failed.
  loadTimeout_.setSingleShot(true);
  connect(&loadTimeout_, &QTimer::timeout, this, [this] {
    page_->triggerAction(QWebEnginePage::Stop);
    loadFailed();
  });

  // The web inspector, from the page's context menu.
  connect(page_->action(QWebEnginePage::InspectElement), &QAction::triggered, this, [this] {
    if (!inspector_) {
      inspector_ = new QWebEngineView;
      inspector_->setAttribute(Qt::WA_DeleteOnClose);
      inspector_->setWindowTitle(QStringLiteral("Vemo – Web Inspector"));
      inspector_->resize(1000, 700);
      auto* devPage = new QWebEnginePage(profile_, inspector_);
      inspector_->setPage(devPage);
      page_->setDevToolsPage(devPage);
    }
    inspector_->show();
    inspector_->raise();
  });

  setWindowTitle(QStringLiteral("Vemo"));
  setMinimumSize(960, 560);
  setCentralWidget(web_);
}

MainWindow::~MainWindow() {
  for (const char* s : handedSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
  saveFrame();
  // Pages must go before the profile they use.
  delete inspector_;
  delete web_;
  web_ = nullptr;
}

void MainWindow::present() {
  if (!framePlaced_) {
    framePlaced_ = true;
    resize(1280, 820);
    const QByteArray saved = QSettings().value(QLatin1String(frameKey)).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved) || pos() == QPoint(0, 0)) {
      if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    }
  }
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  saveFrame();
  QMainWindow::closeEvent(e);
}

void MainWindow::saveFrame() {
  if (framePlaced_) QSettings().setValue(QLatin1String(frameKey), saveGeometry());
}

void MainWindow::showLocal(const QString& html) {
  localHtml_ = html;
  pending_.reset();
  localLoading_ = true;
  page_->setHtml(html);
}

void MainWindow::localFinished() {
  localLoading_ = false;
  pendingTimer_.stop();
  if (pending_) startLoad(*std::exchange(pending_, std::nullopt));
}

void MainWindow::startLoad(const QUrl& url) {
  // A load started while a local page is still loading would be lost
  // without a word from the engine: it waits for that page.
  if (localLoading_) {
    pending_ = url;
    // Should the engine never report the local page, go on anyway.
    pendingTimer_.start(1000);
    return;
  }
  page_->load(url);
  loadTimeout_.start(60000);
}

void MainWindow::showLoading(bool slow) { showLocal(loadingPage(slow)); }

void MainWindow::showStartupFailure(const QString& message) { showLocal(failurePage(message)); }

static bool cookieSafe(const QString& token) {
  for (QChar c : token) {
    const ushort u = c.unicode();
    if (u <= 0x20 || u >= 0x7f || c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('"') ||
        c == QLatin1Char('\\'))
      return false;
  }
  return true;
}

void MainWindow::load(const QString& route) {
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (!token) return;
  if (!cookieSafe(*token)) {
    showStartupFailure(unusableTokenMessage(env_.configPath()));
    return;
  }
  // The cookie goes only to a listener of this user.
  if (listenerOwner(env_.host, env_.port) == ListenerOwner::Foreign) {
    showStartupFailure(foreignListenerMessage(env_.host, env_.port));
    return;
  }
  QNetworkCookie cookie(QByteArrayLiteral("wq"), token->toUtf8());
  // An IPv6 address gets a host-only cookie from the origin below.
  if (!env_.host.contains(QLatin1Char(':'))) cookie.setDomain(env_.host);
  cookie.setPath(QStringLiteral("/"));
  cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(31536000));
  // Only the service reads the token: page scripts cannot, other sites do not send it.
  cookie.setHttpOnly(true);
  cookie.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
  const QUrl origin(env_.origin() + QStringLiteral("/"));
  const QUrl url(env_.origin() + QStringLiteral("/?desktop=1") + route);
  if (!url.isValid()) return;

  // The store has no completion call: go on when it reports the cookie,
  // or after a short while should the same cookie already be there.
  QWebEngineCookieStore* store = profile_->cookieStore();
  auto* wait = new QObject(this);
  QPointer<MainWindow> self(this);
  auto go = [self, wait, url] {
    if (!self || !wait->parent()) return;
    wait->setParent(nullptr);
    wait->deleteLater();
    self->startLoad(url);
  };
  const QByteArray value = token->toUtf8();
  connect(store, &QWebEngineCookieStore::cookieAdded, wait, [go, value](const QNetworkCookie& c) {
    if (c.name() == "wq" && c.value() == value) go();
  });
  QTimer::singleShot(1000, wait, go);
  store->setCookie(cookie, origin);
}

void MainWindow::loadFailed() {
  // Leave the local page on screen, as a failed start of navigation should.
  if (!localHtml_.isEmpty()) {
    localLoading_ = true;
    page_->setHtml(localHtml_);
  }
  QPointer<MainWindow> self(this);
  QTimer::singleShot(1500, this, [self] {
    if (self) self->load();
  });
}

void MainWindow::handleMessage(const QJsonValue& body) {
  if (!body.isObject()) return;
  const QJsonValue action = body.toObject().value(QStringLiteral("action"));
  if (!action.isString()) return;
  const QString a = action.toString();
  if (a == QLatin1String("retryService")) {
    if (onRetry) onRetry();
  } else if (a == QLatin1String("openLog")) {
    open_(QUrl::fromLocalFile(env_.logPath()));
  } else if (a == QLatin1String("zoom")) {
    zoom();
  }
}

void MainWindow::zoom() {
  switch (zoomActionFor(titlebarDoubleClickSetting())) {
    case ZoomAction::Minimize:
      showMinimized();
      break;
    case ZoomAction::None:
      break;
    case ZoomAction::ToggleZoom:
      isMaximized() ? showNormal() : showMaximized();
      break;
  }
}

}  // namespace vemo
