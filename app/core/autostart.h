#pragma once
// Starting Vemo at login, the XDG way: an entry vemo.desktop in an autostart
// folder. The package puts one in /etc/xdg/autostart; a user entry of the
// same name in $XDG_CONFIG_HOME/autostart takes its place, and one with
// Hidden=true switches it off. Without a system entry (a build tree) the
// user entry is the only one and names this executable.
#include <QString>
#include <QStringList>

namespace vemo {

struct AutostartPlaces {
  QString userDir;         // $XDG_CONFIG_HOME/autostart (~/.config/autostart)
  QStringList systemDirs;  // DIR/autostart for each DIR of $XDG_CONFIG_DIRS (/etc/xdg)
  QString executable;      // written into a user entry when there is no system one
};

// The places for this user and this process's environment.
AutostartPlaces autostartPlaces(const QString& home, const QString& executable);

// Whether Vemo starts at login: the user entry decides when there is one
// (off when Hidden=true or X-GNOME-Autostart-enabled=false), else whether a
// system entry is there.
bool autostartEnabled(const AutostartPlaces& places);

// Switches starting at login on or off, touching only the user entry; true
// when that took effect.
bool setAutostartEnabled(const AutostartPlaces& places, bool on);

}  // namespace vemo
