#include "service_client.h"

#include "listener_owner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace vemo {

QUrl serviceUrl(const QString& host, std::int64_t port, const QString& pathAndQuery, const QString& scheme) {
  const QUrl u(scheme + QStringLiteral("://") + urlHost(host) + QLatin1Char(':') + QString::number(port) + pathAndQuery,
               QUrl::StrictMode);
  return u.isValid() && u.port() == port ? u : QUrl();
}

SettingsRequest settingsRequest(const QString& host, std::int64_t port, const QString& path,
                                const std::optional<QString>& mode) {
  SettingsRequest r;
  r.url = serviceUrl(host, port, path);
  if (mode) {
    r.method = "POST";
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("mode"), *mode}}).toJson(QJsonDocument::Compact);
  } else {
    r.method = "GET";
  }
  return r;
}

std::optional<QString> modeFromReply(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue m = doc.object().value(QStringLiteral("mode"));
  if (!m.isString()) return std::nullopt;
  return m.toString();
}

ServiceClient::ServiceClient(const AppEnv& env) : env_(env) {
  // Only loopback is ever asked; a proxy from the environment must not see it.
  net_.setProxy(QNetworkProxy::NoProxy);
}

static QNetworkRequest bearerRequest(const QUrl& url, const QString& token) {
  QNetworkRequest req(url);
  req.setTransferTimeout(60000);
  req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  return req;
}

void ServiceClient::healthy(QObject* context, std::function<void(bool)> done) {
  const QUrl url = serviceUrl(env_.host, env_.port, QStringLiteral("/healthz"));
  if (!url.isValid()) {
    QMetaObject::invokeMethod(
        context, [done] { done(false); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest req(url);
  req.setTransferTimeout(1500);
  QNetworkReply* reply = net_.get(req);
  // Only the status matters: the body is never read (the small buffer keeps
  // a huge one from filling memory until the time-out ends the transfer).
  reply->setReadBufferSize(4096);
  QPointer<QObject> ctx(context);
  auto reported = std::make_shared<bool>(false);
  auto report = [ctx, done, reported](bool ok) {
    if (*reported) return;
    *reported = true;
    if (ctx) done(ok);
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, report] {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid()) report(code.toInt() == 200);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, report] {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    report(code.isValid() && code.toInt() == 200);
    reply->deleteLater();
  });
}

void ServiceClient::settings(const QString& path, const std::optional<QString>& mode, QObject* context,
                             std::function<void(std::optional<QString>)> done) {
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (!token || listenerOwner(env_.host, env_.port) != ListenerOwner::Own) return;
  const SettingsRequest r = settingsRequest(env_.host, env_.port, path, mode);
  if (!r.url.isValid()) return;
  QNetworkRequest req = bearerRequest(r.url, *token);
  QNetworkReply* reply;
  if (r.method == "POST") {
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    reply = net_.post(req, r.body);
  } else {
    reply = net_.get(req);
  }
  QPointer<QObject> ctx(context);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, ctx, done] {
    // Bounded so that a service sending garbage cannot grow memory without end.
    const QByteArray body = reply->read(1 << 20);
    reply->deleteLater();
    const std::optional<QString> m = modeFromReply(body);
    if (m && ctx) done(m);
  });
}

void ServiceClient::stopAllViewers() {
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (!token || listenerOwner(env_.host, env_.port) != ListenerOwner::Own) return;
  const QUrl url = serviceUrl(env_.host, env_.port, QStringLiteral("/api/live/stop-all"));
  if (!url.isValid()) return;
  QNetworkReply* reply = net_.post(bearerRequest(url, *token), QByteArray());
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void ServiceClient::forgetDevice(const QString& id) {
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (!token || listenerOwner(env_.host, env_.port) != ListenerOwner::Own) return;
  const QUrl url = serviceUrl(env_.host, env_.port, QStringLiteral("/api/devices/forget"));
  if (!url.isValid()) return;
  QNetworkRequest req = bearerRequest(url, *token);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply =
      net_.post(req, QJsonDocument(QJsonObject{{QStringLiteral("id"), id}}).toJson(QJsonDocument::Compact));
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

}  // namespace vemo
