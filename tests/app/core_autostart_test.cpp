// The login switch over the XDG autostart folders.
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vemo;

namespace {

struct Folders {
  QTemporaryDir tmp;
  AutostartPlaces places;
  Folders() {
    places.userDir = tmp.path() + "/home/.config/autostart";
    places.systemDirs = {tmp.path() + "/etc/xdg/autostart", tmp.path() + "/usr/etc/xdg/autostart"};
    places.executable = tmp.path() + "/build dir/Vemo.app/Contents/MacOS/Vemo";
  }
  QString user() const { return places.userDir + "/vemo.desktop"; }
  static void write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  QString read(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

const char* const plainEntry = "[Desktop Entry]\nType=Application\nName=Vemo\nExec=vemo --autostart\n";

}  // namespace

TEST(Autostart, TheUserEntryDecidesElseTheFirstSystemEntry) {
  struct Case {
    const char* name;
    const char* system;   // the first system folder's entry, none when null
    const char* system2;  // the second one's
    const char* user;     // the user's entry
    bool want;
  };
  const Case cases[] = {
      {"nothing anywhere", nullptr, nullptr, nullptr, false},
      {"the package's entry", plainEntry, nullptr, nullptr, true},
      {"an entry of a later folder", nullptr, plainEntry, nullptr, true},
      {"the first folder wins", "[Desktop Entry]\nHidden=true\n", plainEntry, nullptr, false},
      {"hidden by the user", plainEntry, nullptr, "[Desktop Entry]\nHidden=true\n", false},
      {"switched off by GNOME's key", plainEntry, nullptr, "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"a user entry alone", nullptr, nullptr, plainEntry, true},
      {"Hidden in another group does not count", plainEntry, nullptr,
       "[Desktop Entry]\nName=Vemo\n[Desktop Action x]\nHidden=true\n", true},
      {"Hidden=false", plainEntry, nullptr, "[Desktop Entry]\nHidden=false\n", true},
  };
  for (const Case& c : cases) {
    Folders f;
    if (c.system) Folders::write(f.places.systemDirs[0] + "/vemo.desktop", c.system);
    if (c.system2) Folders::write(f.places.systemDirs[1] + "/vemo.desktop", c.system2);
    if (c.user) Folders::write(f.user(), c.user);
    EXPECT_EQ(autostartEnabled(f.places), c.want) << c.name;
  }
}

TEST(Autostart, SwitchingTouchesOnlyTheUserEntry) {
  // With the package's entry: off is a hidden user entry, on removes it.
  {
    Folders f;
    const QString system = f.places.systemDirs[0] + "/vemo.desktop";
    Folders::write(system, plainEntry);
    ASSERT_TRUE(setAutostartEnabled(f.places, false));
    EXPECT_FALSE(autostartEnabled(f.places));
    EXPECT_TRUE(f.read(f.user()).contains("\nHidden=true\n")) << f.read(f.user()).toStdString();
    ASSERT_TRUE(setAutostartEnabled(f.places, true));
    EXPECT_TRUE(autostartEnabled(f.places));
    EXPECT_FALSE(QFile::exists(f.user()));
    EXPECT_EQ(f.read(system), plainEntry);
  }
  // Without one (a build tree): on writes an entry that starts this
  // executable, quoted for Exec; off removes it.
  {
    Folders f;
    f.places.executable = "/opt/my $dir/50%/Vemo";
    ASSERT_TRUE(setAutostartEnabled(f.places, true));
    EXPECT_TRUE(autostartEnabled(f.places));
    EXPECT_TRUE(f.read(f.user()).contains("\nExec=\"/opt/my \\\\$dir/50%%/Vemo\" --autostart\n")) << f.read(f.user()).toStdString();
    ASSERT_TRUE(setAutostartEnabled(f.places, false));
    EXPECT_FALSE(autostartEnabled(f.places));
    EXPECT_FALSE(QFile::exists(f.user()));
  }
  // A user folder that cannot be made is a failure, not a silent no.
  {
    Folders f;
    Folders::write(f.tmp.path() + "/home/.config", "a file where the folder should be");
    EXPECT_FALSE(setAutostartEnabled(f.places, true));
  }
}
