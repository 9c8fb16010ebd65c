#pragma once
// The app's own object: tray icon and menus, the start-up sequence, the
// event stream and the settings calls. Lives for the whole process.
#include "app_env.h"
#include "autostart.h"
#include "daemon.h"
#include "event_stream.h"
#include "pairing.h"
#include "service_client.h"
#include "startup.h"
#include "status_menu.h"
#include "pair_window.h"
#include "web_page.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

class QMenu;
class QMenuBar;
class QSystemTrayIcon;

namespace vemo {

class MainWindow;

// The running instance's door on the session bus: a second start of Vemo
// calls Activate, and this one shows its main window.
class InstanceDoor : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.vemo.Vemo")
 public:
  using QObject::QObject;
  std::function<void()> onActivate;
 public slots:
  Q_SCRIPTABLE void Activate() {
    if (onActivate) onActivate();
  }
};

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  struct Platform {
    UrlOpener open;
    std::function<std::vector<AddressEntry>()> addresses;
    std::function<bool()> screenAccess;
    std::function<bool()> accessibility;
    // Whether a tray host shows the tray icon (a StatusNotifier host, else
    // an XEmbed tray); unset asks Qt, which prefers StatusNotifier.
    std::function<bool()> trayAvailable;
    // Where the login entries live; unset leaves the switch out of the menus.
    std::optional<AutostartPlaces> autostart;
  };
  AppDelegate(const AppEnv& env, Platform platform);
  ~AppDelegate() override;

  // atLogin: started by the session at login; with a tray the main window
  // then stays hidden until asked for.
  void launch(bool atLogin = false);
  void terminate();

  // Makes this process the one Vemo of this port on the session bus. When
  // another one holds it, asks that one to show its main window and answers
  // false. Without a session bus every process is its own.
  bool claimInstance();

  void setState(const QString& word);
  void showMain();
  void showPair();
  void reload();
  void openLog();
  void stopViewers();
  void setAwake(const QString& mode);
  void setControl(const QString& mode);
  void awakeCall(const std::optional<QString>& mode);
  void controlCall(const std::optional<QString>& mode);

  // Rebuilds the status menu (the tray's, or the main window's copy) as at
  // each opening.
  void rebuildStatusMenu() { rebuildStatusMenu(statusMenu_); }
  void rebuildStatusMenu(QMenu* menu);

  QMenu* statusMenu() const { return statusMenu_; }
  // Without a tray host the main window's menu bar carries the status menu.
  QMenu* windowStatusMenu() const { return windowStatusMenu_; }
  bool trayless() const { return trayless_; }
  // Looks again whether a tray host is there (also every 3 seconds).
  void checkTray();
  QSystemTrayIcon* tray() const { return tray_; }
  MainWindow* mainWindow() const { return main_; }
  PairWindow* pairWindow() const { return pair_; }
  Daemon& daemon() { return *daemon_; }
  EventStream& events() { return *events_; }
  const QString& state() const { return state_; }
  const std::vector<Viewer>& viewers() const { return viewers_; }
  const std::vector<PairedDevice>& devices() const { return devices_; }
  const QString& awake() const { return awake_; }
  const QString& control() const { return control_; }
  QString iconName() const { return iconName_; }

 private:
  void buildMenus(QMenuBar* bar);
  void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries, bool keys);
  void trigger(const MenuEntry& e);
  void applyIcon();
  void daemonChanged();
  void handleEvent(const EventEffect& e);

  const AppEnv& env_;
  Platform platform_;
  std::unique_ptr<ServiceClient> client_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<EventStream> events_;
  std::unique_ptr<Startup> startup_;
  MainWindow* main_ = nullptr;
  QPointer<PairWindow> pair_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* statusMenu_ = nullptr;
  QMenu* windowStatusMenu_ = nullptr;
  bool trayless_ = false;
  QTimer trayWatch_;
  QIcon menuMark_;
  QString iconName_ = QStringLiteral("VemoMenu");
  QString state_ = QStringLiteral("idle");
  std::vector<Viewer> viewers_;
  std::vector<PairedDevice> devices_;
  QString awake_ = QStringLiteral("net");
  QString control_ = QStringLiteral("all");
  bool terminated_ = false;
};

}  // namespace vemo
