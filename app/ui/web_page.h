#pragma once
// The page of the main window: link policy, new windows to the system
// browser, text prompts with 好 / 取消, and no other panels.
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

namespace vemo {

using UrlOpener = std::function<void(const QUrl&)>;

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // serviceHost: clicked links to this host stay in the window.
  WebPage(QWebEngineProfile* profile, UrlOpener open, QString serviceHost, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue, QString* result) override;
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }

 private:
  UrlOpener open_;
  QString serviceHost_;
};

}  // namespace vemo
