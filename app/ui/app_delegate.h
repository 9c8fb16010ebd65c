#pragma once
// The app's own object: tray icon and menus, the start-up sequence, the
// event stream and the settings calls. Lives for the whole process.
#include "app_env.h"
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
#include <memory>

class QMenu;
class QMenuBar;
class QSystemTrayIcon;

namespace vemo {

class MainWindow;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  struct Platform {
    UrlOpener open;
    std::function<std::vector<AddressEntry>()> addresses;
    std::function<bool()> screenAccess;
    std::function<bool()> accessibility;
  };
  AppDelegate(const AppEnv& env, Platform platform);
  ~AppDelegate() override;

  void launch();
  void terminate();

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

  // Rebuilds the status menu as at each opening.
  void rebuildStatusMenu();

  QMenu* statusMenu() const { return statusMenu_; }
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
  void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries);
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
