#pragma once
// Installed applications' desktop entries (through GIO, which searches
// $XDG_DATA_HOME/applications, then $XDG_DATA_DIRS, e.g. /usr/share/applications).
#include <optional>
#include <string>

namespace lumaric {

struct DesktopEntry {
  std::string appId;  // desktop file id without ".desktop": the freedesktop application id
  std::string name;   // the localized Name
  bool terminal = false;  // Categories has TerminalEmulator
};

// The entry whose file id is `appId` (as in _GTK_APPLICATION_ID).
std::optional<DesktopEntry> desktopEntryById(const std::string& appId);

// The entry that matches a WM_CLASS: its StartupWMClass equals the class or
// the instance, else its file id equals one of them ignoring case.
std::optional<DesktopEntry> desktopEntryByWmClass(const std::string& instance, const std::string& klass);

}  // namespace lumaric
