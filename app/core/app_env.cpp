#include "app_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QHostAddress>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo {

// The refused value as it may appear in one line of text.
static std::string printable(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (s.size() > 40) out += "...";
  return out;
}

std::int64_t parsePort(const std::optional<std::string>& value, std::string* warning) {
  if (!value) return defaultPort;
  const std::string& s = *value;
  // One optional sign, then digits only; leading zeros are fine.
  const size_t digits = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  std::int64_t v = 0;
  bool ok = s.size() > digits;
  for (size_t i = digits; ok && i < s.size(); ++i) {
    const char c = s[i];
    // Anything past 65535 is refused, so the value never overflows.
    ok = c >= '0' && c <= '9' && (v = v * 10 + (c - '0')) <= 65535;
  }
  if (ok && s[0] == '-') v = -v;
  if (ok && v >= 1) return v;
  if (warning)
    *warning = "Vemo: LUMARIC_PORT=\"" + printable(s) +
               "\" is not a port number (1 to 65535 in decimal digits, optionally after a +); using " +
               std::to_string(defaultPort);
  return defaultPort;
}

QString serviceHost(const std::optional<std::string>& bind) {
  const QString loopback = QStringLiteral("127.0.0.1");
  if (!bind || bind->empty()) return loopback;
  QString b = QString::fromStdString(*bind);
  if (b.size() >= 2 && b.startsWith(QLatin1Char('[')) && b.endsWith(QLatin1Char(']'))) b = b.mid(1, b.size() - 2);
  QHostAddress a;
  if (!a.setAddress(b)) return b;  // a host name, asked as it is
  if (a == QHostAddress(QHostAddress::AnyIPv4)) return loopback;
  if (a == QHostAddress(QHostAddress::AnyIPv6)) return QStringLiteral("::1");
  return a.toString();
}

QString urlHost(const QString& host) {
  return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

static std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

EnvSource currentEnvSource() {
  EnvSource s;
  s.port = envValue("LUMARIC_PORT");
  s.lumaricHome = envValue("LUMARIC_HOME");
  s.bind = envValue("LUMARIC_BIND");
  s.home = QDir::homePath();
  return s;
}

static QJsonObject readInfo(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

AppEnv computeAppEnv(const QString& executableDir, const EnvSource& src) {
  AppEnv e;
  e.port = parsePort(src.port, &e.portWarning);
  e.host = serviceHost(src.bind);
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

QString AppEnv::origin() const {
  return QStringLiteral("http://") + urlHost(host) + QLatin1Char(':') + QString::number(port);
}

void tightenStateAccess(const QString& lumaricHome, const QStringList& files) {
  const QByteArray dirPath = QFile::encodeName(lumaricHome);
  const int dir = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  const QString canonical = QFileInfo(lumaricHome).canonicalFilePath();
  const bool shared = canonical == QLatin1String("/") || canonical == QFileInfo(QDir::homePath()).canonicalFilePath();
  if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & S_ISVTX) && !shared && (st.st_mode & 077))
    ::fchmod(dir, 0700);
  for (const QString& name : files) {
    // A link is not followed: what it points to may be shared on purpose.
    const int f = ::openat(dir, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) continue;
    if (::fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
      ::fchmod(f, 0600);
    ::close(f);
  }
  ::close(dir);
}

static QJsonObject readConfig(const QString& lumaricHome) {
  tightenStateAccess(lumaricHome, {QStringLiteral("config.json")});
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

bool setLanDirect(const QString& lumaricHome, bool on) {
  if (!QDir().mkpath(lumaricHome)) return false;
  QJsonObject cfg = readConfig(lumaricHome);
  cfg.insert(QStringLiteral("lanDirect"), on);
  QSaveFile f(QDir(lumaricHome).filePath(QStringLiteral("config.json")));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QJsonDocument(cfg).toJson());
  return f.commit();
}

}  // namespace vemo
