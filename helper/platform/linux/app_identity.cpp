#include "platform/linux/app_identity.h"

#include <strings.h>

#include <cerrno>
#include <fstream>
#include <signal.h>

#include "platform/linux/desktop_entries.h"

namespace lumaric {

std::optional<std::string> processName(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

bool processAlive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Terminals that may run without an installed desktop entry, by WM_CLASS
// (class or instance, ignoring case).
static bool knownTerminalClass(const std::optional<std::string>& c) {
  static const char* const names[] = {"xterm",      "uxterm", "gnome-terminal", "gnome-terminal-server",
                                      "konsole",    "foot",   "footclient",     "kitty",
                                      "alacritty",  "urxvt",  "rxvt",           "xfce4-terminal",
                                      "terminator", "tilix",  "st-256color",    "wezterm"};
  if (!c) return false;
  for (const char* n : names)
    if (strcasecmp(c->c_str(), n) == 0) return true;
  return false;
}

AppIdentity identifyApp(const AppHints& f) {
  AppIdentity id;
  std::optional<DesktopEntry> entry;
  if (f.appId) entry = desktopEntryById(*f.appId);
  if (!entry && (f.wmClass || f.wmInstance))
    entry = desktopEntryByWmClass(f.wmInstance.value_or(""), f.wmClass.value_or(""));
  if (entry) {
    id.bundleId = entry->appId;
    if (!entry->name.empty()) id.name = entry->name;
  } else if (f.appId) {
    // An application id without an installed entry still names the application.
    id.bundleId = *f.appId;
  } else if (f.wmClass && !f.wmClass->empty()) {
    id.bundleId = *f.wmClass;
  }
  id.terminal = (entry && entry->terminal) || knownTerminalClass(f.wmClass) || knownTerminalClass(f.wmInstance);
  if (!id.name && f.wmClass && !f.wmClass->empty()) id.name = *f.wmClass;
  if (!id.name && f.pid) id.name = processName(*f.pid);
  return id;
}

}  // namespace lumaric
