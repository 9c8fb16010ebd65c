#include "app_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

namespace vemo {

std::int64_t parsePort(const std::optional<std::string>& value) {
  if (!value) return defaultPort;
  const std::string& s = *value;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return defaultPort;
  for (std::size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return defaultPort;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || end != s.c_str() + s.size()) return defaultPort;
  return v;
}

static std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

EnvSource currentEnvSource() { return {envValue("LUMARIC_PORT"), envValue("LUMARIC_HOME"), QDir::homePath()}; }

static QJsonObject readInfo(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

AppEnv computeAppEnv(const QString& executableDir, const EnvSource& src) {
  AppEnv e;
  e.port = parsePort(src.port);
  e.home = src.home;
  if (src.lumaricHome) {
    const QString raw = QString::fromStdString(*src.lumaricHome);
    e.lumaricHome = raw.isEmpty() ? QDir::currentPath() : QFileInfo(raw).absoluteFilePath();
  } else {
    e.lumaricHome = QDir(e.home).filePath(QStringLiteral(".iphone-lumaric"));
  }
  const QDir exe(executableDir);
  e.executableDir = exe.absolutePath();
  const QString contents = QDir::cleanPath(e.executableDir + QStringLiteral("/.."));
  e.info = readInfo(contents + QStringLiteral("/Info.json"));
  e.resourcesDir = contents + QStringLiteral("/Resources");
  e.runtimeDir = e.resourcesDir + QStringLiteral("/runtime");
  e.nodePath = e.executableDir + QStringLiteral("/node");
  return e;
}

QString AppEnv::version() const {
  const QJsonValue v = info.value(QStringLiteral("CFBundleShortVersionString"));
  return v.isString() ? v.toString() : QString::fromLatin1(defaultVersion);
}

QString AppEnv::logPath() const { return QDir(lumaricHome).filePath(QStringLiteral("daemon.log")); }
QString AppEnv::configPath() const { return QDir(lumaricHome).filePath(QStringLiteral("config.json")); }

static QJsonObject readConfig(const QString& lumaricHome) {
  QFile f(QDir(lumaricHome).filePath(QStringLiteral("config.json")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

std::optional<QString> readToken(const QString& lumaricHome) {
  const QJsonValue v = readConfig(lumaricHome).value(QStringLiteral("token"));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

bool lanDirect(const QString& lumaricHome, const std::optional<std::string>& bind) {
  if (bind) {
    const std::string& b = *bind;
    return !(b.rfind("127.", 0) == 0 || b == "::1" || b == "localhost");
  }
  const QJsonValue v = readConfig(lumaricHome).value(QStringLiteral("lanDirect"));
  return v.isBool() && v.toBool();
}

bool lanDirect(const QString& lumaricHome) { return lanDirect(lumaricHome, envValue("LUMARIC_BIND")); }

}  // namespace vemo
