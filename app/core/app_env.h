#pragma once
// Process-wide values of Vemo, computed once at start, and the two
// readers of config.json. Every use of config.json reads it again.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

namespace vemo {

inline constexpr std::int64_t defaultPort = 7788;
inline constexpr const char* defaultVersion = "0.3.0";

// LUMARIC_PORT is used only when it is a decimal integer 1..65535: one
// optional sign, then ASCII digits only (leading zeros allowed, no spaces);
// anything else gives 7788, and a value that was set but refused fills
// warning (when given) with the text to print once on standard error.
std::int64_t parsePort(const std::optional<std::string>& value, std::string* warning = nullptr);

// Where the app reaches a service listening on LUMARIC_BIND: that address,
// 127.0.0.1 for 0.0.0.0, an absent or empty value; ::1 for ::. Brackets
// around an IPv6 address are dropped.
QString serviceHost(const std::optional<std::string>& bind);
// The host as written in URLs and Host headers: IPv6 in brackets.
QString urlHost(const QString& host);

struct AppEnv {
  std::int64_t port = defaultPort;             // PORT
  QString host = QStringLiteral("127.0.0.1");  // where the service listens (serviceHost)
  std::string portWarning;                     // why LUMARIC_PORT was refused; empty when it was not
  QString home;                                // the user's home directory
  QString lumaricHome;                         // state directory
  QJsonObject info;                            // bundle metadata (Contents/Info.json)
  QString executableDir;                       // Contents/MacOS
  QString runtimeDir;                          // Contents/Resources/runtime
  QString resourcesDir;                        // Contents/Resources
  QString nodePath;                            // executableDir + "node"

  QString version() const;     // CFBundleShortVersionString or 0.3.0
  QString logPath() const;     // lumaricHome + daemon.log
  QString configPath() const;  // lumaricHome + config.json
  QString origin() const;      // http://HOST:PORT
};

struct EnvSource {
  std::optional<std::string> port;         // LUMARIC_PORT
  std::optional<std::string> lumaricHome;  // LUMARIC_HOME
  QString home;
  std::optional<std::string> bind;  // LUMARIC_BIND
};

// Reads the environment of this process.
EnvSource currentEnvSource();

// executableDir is the directory holding the Vemo executable (Contents/MacOS).
AppEnv computeAppEnv(const QString& executableDir, const EnvSource& src);

// The "token" string of config.json, none for any other content. Reading
// config.json also takes group and world access away from it and from the
// state directory (see tightenStateAccess).
std::optional<QString> readToken(const QString& lumaricHome);

// Whether the service accepts direct LAN connections. bind is LUMARIC_BIND
// when set (even empty); none when the variable is absent.
bool lanDirect(const QString& lumaricHome, const std::optional<std::string>& bind);
// Same, reading LUMARIC_BIND now.
bool lanDirect(const QString& lumaricHome);
// Sets "lanDirect" in config.json, keeping its other keys (written whole to a
// private temporary file and renamed over it). False when it cannot be written.
bool setLanDirect(const QString& lumaricHome, bool on);

// Takes group and world access away from the state directory (0700) and
// from the named files in it (0600). Directories that are shared on purpose
// are left alone: one not owned by this user, a sticky one (/tmp), the root
// and the home directory. Failures are ignored.
void tightenStateAccess(const QString& lumaricHome, const QStringList& files);

}  // namespace vemo
