#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vemo {

static const QString entryName = QStringLiteral("vemo.desktop");

AutostartPlaces autostartPlaces(const QString& home, const QString& executable) {
  AutostartPlaces p;
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  p.userDir = (QDir::isAbsolutePath(configHome) ? configHome : home + QStringLiteral("/.config")) +
              QStringLiteral("/autostart");
  QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
  for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(d)) p.systemDirs << d + QStringLiteral("/autostart");
  p.executable = executable;
  return p;
}

// An entry's switch: false when the file says it is hidden or disabled.
static bool entryOn(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool inEntry = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return false;
    if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) return false;
  }
  return true;
}

static bool systemEntryOn(const AutostartPlaces& p) {
  // The first folder holding the entry is the one that counts.
  for (const QString& d : p.systemDirs) {
    const QString path = d + QLatin1Char('/') + entryName;
    if (QFileInfo::exists(path)) return entryOn(path);
  }
  return false;
}

bool autostartEnabled(const AutostartPlaces& p) {
  const QString user = p.userDir + QLatin1Char('/') + entryName;
  if (QFileInfo::exists(user)) return entryOn(user);
  return systemEntryOn(p);
}

// Exec's quoting: a double-quoted argument, with \ " ` $ escaped.
static QString execQuoted(const QString& arg) {
  QString out = QStringLiteral("\"");
  for (QChar c : arg) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
      out += QStringLiteral("\\\\");  // the backslash itself is escaped once more in a desktop file value
    out += c;
    if (c == QLatin1Char('%')) out += c;  // a literal % is %%
  }
  return out + QLatin1Char('"');
}

static bool writeUserEntry(const AutostartPlaces& p, const QString& exec, bool hidden) {
  if (!QDir().mkpath(p.userDir)) return false;
  QSaveFile f(p.userDir + QLatin1Char('/') + entryName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vemo\nExec=") + exec +
                 QStringLiteral(" --autostart\nIcon=vemo\nTerminal=false\nNoDisplay=true\n");
  if (hidden) text += QStringLiteral("Hidden=true\n");
  f.write(text.toUtf8());
  return f.commit();
}

bool setAutostartEnabled(const AutostartPlaces& p, bool on) {
  const QString user = p.userDir + QLatin1Char('/') + entryName;
  if (systemEntryOn(p)) {
    if (on) return !QFileInfo::exists(user) || QFile::remove(user);
    return writeUserEntry(p, QStringLiteral("vemo"), true);
  }
  if (on) return writeUserEntry(p, execQuoted(p.executable), false);
  return !QFileInfo::exists(user) || QFile::remove(user);
}

}  // namespace vemo
