#pragma once
// The page's window.webkit.messageHandlers.native.postMessage arrives here
// over the web channel and goes on to the window without keeping it alive.
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <functional>

namespace vemo {

class ScriptRelay : public QObject {
  Q_OBJECT
 public:
  explicit ScriptRelay(QObject* parent = nullptr) : QObject(parent) {}
  QPointer<QObject> target;
  std::function<void(const QJsonValue&)> deliver;  // called only while target exists

 public slots:
  void postMessage(const QJsonValue& body) {
    if (target && deliver) deliver(body);
  }
};

// User script source that gives the page window.webkit.messageHandlers.native,
// queueing messages until the channel is ready.
QString bridgeScriptSource();

}  // namespace vemo
