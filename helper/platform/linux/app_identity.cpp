#include "platform/linux/app_identity.h"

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
  if (!id.name && f.wmClass && !f.wmClass->empty()) id.name = *f.wmClass;
  if (!id.name && f.pid) id.name = processName(*f.pid);
  return id;
}

}  // namespace lumaric
