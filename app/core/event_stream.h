#pragma once
// The WebSocket event stream /ws?since=999999999. A broken connection, or a
// listener of another user, is tried again every 2 seconds for as long as
// it keeps failing.
#include "app_env.h"
#include "events.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <functional>

namespace vemo {

class EventStream {
 public:
  explicit EventStream(const AppEnv& env);
  ~EventStream();

  std::function<void(const EventEffect&)> onEvent;

  // Opens (or reopens) the connection; does nothing without a token.
  void connectEvents();
  bool connected() const;
  int opens() const { return opens_; }  // connection attempts so far

 private:
  void receiveFrom(QWebSocket* ws);

  const AppEnv& env_;
  std::unique_ptr<QObject> ctx_;
  QPointer<QWebSocket> ws_;
  QTimer retry_;  // next attempt while the listener is not this user's
  int opens_ = 0;
};

}  // namespace vemo
