#pragma once
// Process-wide values of Vemo, computed once at start, and the two
// readers of config.json. Every use of config.json reads it again.
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace vemo {

inline constexpr std::int64_t defaultPort = 7788;
inline constexpr const char* defaultVersion = "0.3.0";

// LUMARIC_PORT as a whole decimal integer with an optional sign; 7788 otherwise.
std::int64_t parsePort(const std::optional<std::string>& value);

struct AppEnv {
  std::int64_t port = defaultPort;  // PORT
  QString home;                     // the user's home directory
  QString lumaricHome;              // state directory
  QJsonObject info;                 // bundle metadata (Contents/Info.json)
  QString executableDir;            // Contents/MacOS
  QString runtimeDir;               // Contents/Resources/runtime
  QString resourcesDir;             // Contents/Resources
  QString nodePath;                 // executableDir + "node"

  QString version() const;     // CFBundleShortVersionString or 0.3.0
  QString logPath() const;     // lumaricHome + daemon.log
  QString configPath() const;  // lumaricHome + config.json
};

struct EnvSource {
  std::optional<std::string> port;         // LUMARIC_PORT
  std::optional<std::string> lumaricHome;  // LUMARIC_HOME
  QString home;
};

// Reads the environment of this process.
EnvSource currentEnvSource();

// executableDir is the directory holding the Vemo executable (Contents/MacOS).
AppEnv computeAppEnv(const QString& executableDir, const EnvSource& src);

// The "token" string of config.json, none for any other content.
std::optional<QString> readToken(const QString& lumaricHome);

// Whether the service accepts direct LAN connections. bind is LUMARIC_BIND
// when set (even empty); none when the variable is absent.
bool lanDirect(const QString& lumaricHome, const std::optional<std::string>& bind);
// Same, reading LUMARIC_BIND now.
bool lanDirect(const QString& lumaricHome);

}  // namespace vemo
