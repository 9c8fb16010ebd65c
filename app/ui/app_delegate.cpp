#include "app_delegate.h"

#include "main_window.h"
#include "pair_window.h"
#include "platform.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QWebEngineView>

namespace vemo {

static QIcon loadMenuMark(const QString& resources) {
  const QString path = QDir(resources).filePath(QStringLiteral("VemoMenu.png"));
  QPixmap pm(path);
  if (pm.isNull()) return {};
  return QIcon(pm.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

AppDelegate::AppDelegate(const AppEnv& env, Platform platform)
    : env_(env),
      platform_(std::move(platform)),
      client_(std::make_unique<ServiceClient>(env)),
      daemon_(std::make_unique<Daemon>(env, *client_)),
      events_(std::make_unique<EventStream>(env)),
      menuMark_(loadMenuMark(env.resourcesDir)) {
  events_->onEvent = [this](const EventEffect& e) { handleEvent(e); };
}

AppDelegate::~AppDelegate() {
  terminate();
  startup_.reset();
  delete tray_;
  delete statusMenu_;
  delete main_;
  delete pair_;
}

static const char* const instancePath = "/app/vemo/Vemo";

static QString instanceName(std::int64_t port) { return QStringLiteral("app.vemo.Vemo.port%1").arg(port); }

bool AppDelegate::claimInstance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return true;
  const QString name = instanceName(env_.port);
  if (bus.registerService(name)) {
    auto* door = new InstanceDoor(this);
    door->onActivate = [this] { showMain(); };
    bus.registerObject(QLatin1String(instancePath), door, QDBusConnection::ExportScriptableSlots);
    return true;
  }
  const QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(instancePath),
                                                           QStringLiteral("app.vemo.Vemo"), QStringLiteral("Activate"));
  // A holder that does not answer is no Vemo to hand over to: start anyway.
  return bus.call(call, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage;
}

void AppDelegate::checkTray() {
  const bool available = platform_.trayAvailable ? platform_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
  if (available == !trayless_) return;
  trayless_ = !available;
  if (windowStatusMenu_) windowStatusMenu_->menuAction()->setVisible(trayless_);
  // A tray host that came late gets the icon.
  if (available && tray_) {
    tray_->hide();
    tray_->show();
  }
}

void AppDelegate::launch(bool atLogin) {
  tray_ = new QSystemTrayIcon(this);
  tray_->setIcon(menuMark_);
  tray_->setToolTip(QStringLiteral("Vemo"));
  statusMenu_ = new QMenu;
  connect(statusMenu_, &QMenu::aboutToShow, this, [this] { rebuildStatusMenu(statusMenu_); });
  tray_->setContextMenu(statusMenu_);
  // A status item opens its menu on a plain click too.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
  });
  tray_->show();

  daemon_->onChange = [this] {
    QMetaObject::invokeMethod(
        this, [this] { daemonChanged(); }, Qt::QueuedConnection);
  };

  main_ = new MainWindow(env_, platform_.open);
  // The installed application icon, else the tray's mark.
  main_->setWindowIcon(QIcon::fromTheme(QStringLiteral("vemo"), menuMark_));
  main_->onRetry = [this] {
    daemon_->retry();
    startup_->startService();
  };
  buildMenus(main_->menuBar());
  checkTray();
  connect(&trayWatch_, &QTimer::timeout, this, &AppDelegate::checkTray);
  trayWatch_.start(3000);
  // Without a tray the window is the only way in, also at login.
  if (!atLogin || trayless_) main_->present();

  startup_ = std::make_unique<Startup>(*daemon_, Startup::Hooks{[this](bool slow) {
                                                                  if (main_) main_->showLoading(slow);
                                                                },
                                                                [this](const QString& msg) {
                                                                  if (main_) main_->showStartupFailure(msg);
                                                                },
                                                                [this] {
                                                                  if (main_) main_->load();
                                                                  events_->connectEvents();
                                                                  awakeCall(std::nullopt);
                                                                }});
  startup_->startService();
}

void AppDelegate::terminate() {
  if (terminated_) return;
  terminated_ = true;
  if (startup_) startup_->cancel();
  if (daemon_->owned()) daemon_->stop();
}

void AppDelegate::daemonChanged() {
  if (const auto& err = daemon_->startupError()) {
    if (startup_) startup_->cancel();
    if (main_) main_->showStartupFailure(*err);
  } else {
    events_->connectEvents();
  }
}

void AppDelegate::handleEvent(const EventEffect& e) {
  if (e.kind == EventEffect::Kind::State) {
    setState(e.state);
  } else if (e.kind == EventEffect::Kind::Viewers) {
    // Queued like setState, so that events apply in the order they came:
    // the state word read here is the one of every earlier event.
    const std::vector<Viewer> list = e.viewers;
    QMetaObject::invokeMethod(
        this,
        [this, list] {
          viewers_ = list;
          setState(state_);
        },
        Qt::QueuedConnection);
  } else if (e.kind == EventEffect::Kind::Devices) {
    const std::vector<PairedDevice> list = e.devices;
    QMetaObject::invokeMethod(
        this, [this, list] { devices_ = list; }, Qt::QueuedConnection);
  }
}

void AppDelegate::setState(const QString& word) {
  QMetaObject::invokeMethod(
      this,
      [this, word] {
        state_ = word;
        applyIcon();
      },
      Qt::QueuedConnection);
}

void AppDelegate::applyIcon() {
  if (!tray_) return;
  const StatusIcon icon = statusIconFor(viewers_, state_);
  if (icon.symbol.isEmpty()) {
    iconName_ = QStringLiteral("VemoMenu");
    tray_->setIcon(menuMark_);
    tray_->setToolTip(QStringLiteral("Vemo"));
    return;
  }
  iconName_ = icon.symbol;
  tray_->setIcon(
      QIcon(QDir(env_.resourcesDir).filePath(QStringLiteral("icons/") + icon.symbol + QStringLiteral(".svg"))));
  tray_->setToolTip(icon.description);
}

static QKeySequence keyFor(const QString& key, Qt::KeyboardModifiers extra = {}) {
  if (key.isEmpty()) return {};
  const QChar c = key.at(0);
  Qt::KeyboardModifiers mods = Qt::ControlModifier | extra;
  if (c.isUpper()) mods |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(mods, Qt::Key(c.toUpper().unicode())));
}

void AppDelegate::rebuildStatusMenu(QMenu* menu) {
  MenuInput in;
  in.state = state_;
  in.viewers = viewers_;
  in.devices = devices_;
  in.awake = awake_;
  in.control = control_;
  in.owned = daemon_->owned();
  in.screenAccess = platform_.screenAccess ? platform_.screenAccess() : false;
  in.accessibility = platform_.accessibility ? platform_.accessibility() : false;
  if (platform_.autostart) in.autostart = autostartEnabled(*platform_.autostart);
  menu->clear();
  // The window's copy leaves the keys to the menu bar's own items (配对
  // iPhone…, 退出 Vemo): a key bound twice in one window fires neither.
  fillMenu(menu, buildStatusMenu(in), menu != windowStatusMenu_);
  // Refresh both settings for the next opening.
  awakeCall(std::nullopt);
  controlCall(std::nullopt);
}

void AppDelegate::fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries, bool keys) {
  for (const MenuEntry& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuEntry::Kind::Submenu:
        fillMenu(menu->addMenu(e.title), e.children, keys);
        break;
      case MenuEntry::Kind::Item: {
        QAction* a = menu->addAction(e.title);
        a->setEnabled(e.enabled());
        if (keys && !e.key.isEmpty()) a->setShortcut(keyFor(e.key));
        if (e.action == MenuAction::SetAwake || e.action == MenuAction::SetControl ||
            e.action == MenuAction::SetAutostart) {
          a->setCheckable(true);
          a->setChecked(e.checked);
        }
        connect(a, &QAction::triggered, this, [this, e] { trigger(e); });
        break;
      }
    }
  }
}

void AppDelegate::trigger(const MenuEntry& e) {
  switch (e.action) {
    case MenuAction::None:
      break;
    case MenuAction::StopViewers:
      stopViewers();
      break;
    case MenuAction::ShowMain:
      showMain();
      break;
    case MenuAction::ShowPair:
      showPair();
      break;
    case MenuAction::RequestScreen:
      requestScreenCapture();
      break;
    case MenuAction::RequestAX:
      requestAccessibility();
      break;
    case MenuAction::SetAwake:
      setAwake(e.mode);
      break;
    case MenuAction::SetControl:
      setControl(e.mode);
      break;
    case MenuAction::SetAutostart:
      if (platform_.autostart) setAutostartEnabled(*platform_.autostart, !e.checked);
      break;
    case MenuAction::ForgetDevice:
      client_->forgetDevice(e.mode);
      break;
    case MenuAction::OpenLog:
      openLog();
      break;
    case MenuAction::Quit:
      QApplication::quit();
      break;
  }
}

void AppDelegate::buildMenus(QMenuBar* bar) {
  QMenu* app = bar->addMenu(QStringLiteral("Vemo"));
  app->addAction(QStringLiteral("配对 iPhone…"), keyFor("p"), this, &AppDelegate::showPair);
  app->addAction(QStringLiteral("重新加载"), keyFor("r"), this, &AppDelegate::reload);
  app->addSeparator();
  app->addAction(QStringLiteral("隐藏 Vemo"), keyFor("h"), this, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isWindow() && w->isVisible()) w->hide();
  });
  app->addAction(QStringLiteral("退出 Vemo"), keyFor("q"), qApp, &QApplication::quit);

  QMenu* edit = bar->addMenu(QStringLiteral("编辑"));
  struct EditItem {
    const char16_t* title;
    const char* key;
    QWebEnginePage::WebAction action;
  };
  const EditItem items[] = {{u"撤销", "z", QWebEnginePage::Undo},
                            {u"重做", "Z", QWebEnginePage::Redo},
                            {nullptr, nullptr, QWebEnginePage::NoWebAction},
                            {u"剪切", "x", QWebEnginePage::Cut},
                            {u"拷贝", "c", QWebEnginePage::Copy},
                            {u"粘贴", "v", QWebEnginePage::Paste},
                            {u"全选", "a", QWebEnginePage::SelectAll}};
  for (const EditItem& it : items) {
    if (!it.title) {
      edit->addSeparator();
      continue;
    }
    const QWebEnginePage::WebAction action = it.action;
    edit->addAction(QString::fromUtf16(it.title), keyFor(QString::fromLatin1(it.key)), this, [this, action] {
      if (main_) main_->web()->page()->triggerAction(action);
    });
  }

  // What the tray's menu holds, for a desktop without a tray host.
  windowStatusMenu_ = bar->addMenu(QStringLiteral("状态"));
  connect(windowStatusMenu_, &QMenu::aboutToShow, this, [this] { rebuildStatusMenu(windowStatusMenu_); });
  windowStatusMenu_->menuAction()->setVisible(false);

  QMenu* window = bar->addMenu(QStringLiteral("窗口"));
  auto active = [] { return QApplication::activeWindow(); };
  window->addAction(QStringLiteral("最小化"), keyFor("m"), this, [active] {
    if (QWidget* w = active()) w->showMinimized();
  });
  window->addAction(QStringLiteral("缩放"), this, [active] {
    if (QWidget* w = active()) w->isMaximized() ? w->showNormal() : w->showMaximized();
  });
  window->addAction(QStringLiteral("进入全屏幕"), keyFor("f", Qt::MetaModifier), this, [active] {
    if (QWidget* w = active()) w->isFullScreen() ? w->showNormal() : w->showFullScreen();
  });
  window->addAction(QStringLiteral("关闭"), keyFor("w"), this, [active] {
    if (QWidget* w = active()) w->close();
  });
}

void AppDelegate::showMain() {
  if (main_) main_->present();
}

void AppDelegate::showPair() {
  auto* w = new PairWindow(env_, platform_.addresses, [this] { return daemon_->restartNow(); });
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowIcon(menuMark_);
  pair_ = w;
  w->show();
  w->raise();
  w->activateWindow();
}

void AppDelegate::reload() {
  if (main_) main_->load();
}

void AppDelegate::openLog() { platform_.open(QUrl::fromLocalFile(env_.logPath())); }

void AppDelegate::stopViewers() { client_->stopAllViewers(); }

void AppDelegate::setAwake(const QString& mode) {
  awake_ = mode;
  awakeCall(mode);
}

void AppDelegate::setControl(const QString& mode) {
  control_ = mode;
  controlCall(mode);
}

void AppDelegate::awakeCall(const std::optional<QString>& mode) {
  client_->settings(awakePath, mode, this, [this](std::optional<QString> m) { awake_ = *m; });
}

void AppDelegate::controlCall(const std::optional<QString>& mode) {
  client_->settings(controlPath, mode, this, [this](std::optional<QString> m) { control_ = *m; });
}

}  // namespace vemo
