#include "platform.h"

#include "gnome_setting.h"
#include "zoom_action.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

namespace vemo {

bool screenReadable() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s && !s->grabWindow(0, 0, 0, 1, 1).isNull();
}

static QDBusMessage a11yStatus(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

bool accessibilityEnabled() {
  QDBusMessage m = a11yStatus(QStringLiteral("Get"));
  m << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
  const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return false;
  return r.arguments().first().value<QDBusVariant>().variant().toBool();
}

static bool startFirst(const QList<QStringList>& commands) {
  for (const QStringList& c : commands) {
    if (!QStandardPaths::findExecutable(c.first()).isEmpty() && QProcess::startDetached(c.first(), c.mid(1)))
      return true;
  }
  return false;
}

void requestAccessibility() {
  QDBusMessage m = a11yStatus(QStringLiteral("Set"));
  m << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
  QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
  if (accessibilityEnabled()) return;
  startFirst({{QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")},
              {QStringLiteral("systemsettings"), QStringLiteral("kcm_access")}});
}

void requestScreenCapture() {
  if (screenReadable()) return;
  startFirst({{QStringLiteral("gnome-control-center"), QStringLiteral("privacy")}});
}

std::optional<QString> titlebarDoubleClickSetting() {
  if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"))) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings kwin(QDir(dir).filePath(QStringLiteral("kwinrc")), QSettings::IniFormat);
    return fromKdeTitlebarAction(kwin.value(QStringLiteral("Windows/TitlebarDoubleClickCommand")).toString());
  }
  const auto v = gnomeStringSetting("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
  if (!v) return std::nullopt;
  return fromGnomeTitlebarAction(QString::fromStdString(*v));
}

}  // namespace vemo
