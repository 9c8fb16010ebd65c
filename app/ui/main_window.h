#pragma once
// The main window: a web view on a persistent profile showing the service's
// web interface, or the app's own loading and failure pages.
#include "app_env.h"
#include "web_page.h"

#include <QJsonValue>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace vemo {

class ScriptRelay;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(const AppEnv& env, UrlOpener open);
  ~MainWindow() override;

  std::function<void()> onRetry;

  void showLoading(bool slow);
  void showStartupFailure(const QString& message);
  void load(const QString& route = {});
  void handleMessage(const QJsonValue& body);

 public slots:
  // Links with schemes the web engine hands to the desktop (mailto:, tel:).
  void openSchemeUrl(const QUrl& url) { open_(url); }

 public:
  QWebEngineView* web() const { return web_; }
  QWebEngineProfile* profile() const { return profile_; }
  // Shows the window, with its saved frame or centred on first start.
  void present();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void showLocal(const QString& html);
  void loadFailed();
  void startLoad(const QUrl& url);
  void localFinished();
  void saveFrame();
  void zoom();

  const AppEnv& env_;
  UrlOpener open_;
  QWebEngineProfile* profile_;
  WebPage* page_;
  QWebEngineView* web_;
  QWebChannel* channel_;
  ScriptRelay* relay_;
  QPointer<QWebEngineView> inspector_;
  QTimer loadTimeout_;
  bool localLoading_ = false;  // a local page is on its way to the screen
  QTimer pendingTimer_;
  std::optional<QUrl> pending_;  // interface load waiting for it
  QString localHtml_;            // the local page on screen, shown again when a load fails
  bool framePlaced_ = false;
};

}  // namespace vemo
