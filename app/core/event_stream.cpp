#include "event_stream.h"

#include "listener_owner.h"
#include "service_client.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>

namespace vemo {

// Large enough for any real event, small enough that a flood cannot exhaust memory.
static constexpr quint64 maxMessage = 4 << 20;

EventStream::EventStream(const AppEnv& env) : env_(env), ctx_(std::make_unique<QObject>()) {
  retry_.setSingleShot(true);
  retry_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&retry_, &QTimer::timeout, ctx_.get(), [this] { connectEvents(); });
}

EventStream::~EventStream() {
  ctx_.reset();
  if (ws_) {
    ws_->abort();
    delete ws_;
  }
}

bool EventStream::connected() const { return ws_ && ws_->state() == QAbstractSocket::ConnectedState; }

void EventStream::connectEvents() {
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (!token) return;
  // The bearer header goes only to a listener of this user; another one
  // counts as a failed opening.
  ++opens_;
  if (listenerOwner(env_.host, env_.port) != ListenerOwner::Own) {
    retry_.start(2000);
    return;
  }
  retry_.stop();
  if (ws_) {
    QWebSocket* old = ws_;
    ws_ = nullptr;
    QObject::disconnect(old, nullptr, ctx_.get(), nullptr);
    old->abort();
    old->deleteLater();
  }
  const QUrl url = serviceUrl(env_.host, env_.port, QStringLiteral("/ws?since=999999999"), QStringLiteral("ws"));
  if (!url.isValid()) return;
  QNetworkRequest req(url);
  req.setTransferTimeout(60000);
  req.setRawHeader("Authorization", "Bearer " + token->toUtf8());
  auto* ws = new QWebSocket;
  ws->setProxy(QNetworkProxy::NoProxy);
  ws->setMaxAllowedIncomingMessageSize(maxMessage);
  ws->setMaxAllowedIncomingFrameSize(maxMessage);
  ws_ = ws;
  receiveFrom(ws);
  ws->open(req);
}

void EventStream::receiveFrom(QWebSocket* ws) {
  QObject::connect(ws, &QWebSocket::textMessageReceived, ctx_.get(), [this](const QString& text) {
    const EventEffect e = parseEvent(text.toUtf8());
    if (e.kind != EventEffect::Kind::None && onEvent) onEvent(e);
  });
  // Binary messages are ignored. Any end of the connection, including a
  // failed opening, leads to one reconnection attempt 2 s later.
  auto ended = std::make_shared<bool>(false);
  auto onEnd = [this, ws, ended] {
    if (*ended) return;
    *ended = true;
    QPointer<QWebSocket> self(ws);
    QTimer::singleShot(2000, Qt::PreciseTimer, ctx_.get(), [this, self] {
      if (self && ws_ == self) connectEvents();
    });
  };
  QObject::connect(ws, &QWebSocket::disconnected, ctx_.get(), onEnd);
  QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ctx_.get(), onEnd);
}

}  // namespace vemo
