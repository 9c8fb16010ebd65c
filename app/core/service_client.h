#pragma once
// HTTP calls to the local service where it listens (AppEnv host and port).
// Completions run on the thread that owns this object (the main thread in
// the app). Calls that carry the token go out only when the listening
// socket belongs to this user.
#include "app_env.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace vemo {

// "http://HOST:PORT" + path (IPv6 hosts in brackets); invalid when the port
// cannot be written in a URL.
QUrl serviceUrl(const QString& host, std::int64_t port, const QString& pathAndQuery,
                const QString& scheme = QStringLiteral("http"));

struct SettingsRequest {
  QUrl url;
  QByteArray method;  // "GET" or "POST"
  QByteArray body;    // {"mode":"..."} for POST
};
SettingsRequest settingsRequest(const QString& host, std::int64_t port, const QString& path,
                                const std::optional<QString>& mode);
// The reply's "mode" string, when the body is an object holding one.
std::optional<QString> modeFromReply(const QByteArray& body);

inline const QString awakePath = QStringLiteral("/api/settings/awake");
inline const QString controlPath = QStringLiteral("/api/settings/control");

class ServiceClient {
 public:
  explicit ServiceClient(const AppEnv& env);

  // GET /healthz with a 1.5 s time-out; true on status 200 only.
  void healthy(QObject* context, std::function<void(bool)> done);
  // GET (no mode) or POST a settings path; done gets the reply's mode.
  void settings(const QString& path, const std::optional<QString>& mode, QObject* context,
                std::function<void(std::optional<QString>)> done);
  void stopAllViewers();
  // POST /api/devices/forget for one paired device; the answer comes as a "devices" event.
  void forgetDevice(const QString& id);

 private:
  const AppEnv& env_;
  QNetworkAccessManager net_;
};

}  // namespace vemo
