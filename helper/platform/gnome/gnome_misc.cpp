#include "platform/gnome/gnome_misc.h"

#include <set>

#include "platform/linux/a11y_bus.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/app_identity.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/open_url.h"

namespace lumaric {
namespace {

RunningApp appOf(const ShellWindow& w) {
  WindowInfo i = windowInfoOf(w);
  std::string appId = !w.gtkAppId.empty() ? w.gtkAppId : w.appId;
  if (appId.size() > 8 && appId.compare(appId.size() - 8, 8, ".desktop") == 0) appId.resize(appId.size() - 8);
  AppIdentity id = identifyApp({appId.empty() ? std::nullopt : std::optional<std::string>(appId), std::nullopt,
                                w.wmClass.empty() ? std::nullopt : std::optional<std::string>(w.wmClass),
                                int32_t(*w.pid)});
  return RunningApp{int32_t(*w.pid), id.bundleId, id.name ? id.name : i.ownerName};
}

}  // namespace

std::optional<RunningApp> GnomeWorkspace::frontmostApplication() {
  auto ws = windows_.windows();
  if (!ws) return std::nullopt;
  for (const auto& w : *ws)
    if (w.focused && w.pid) return appOf(w);
  return std::nullopt;
}

std::vector<RunningApp> GnomeWorkspace::runningApplications() {
  std::vector<RunningApp> apps;
  std::set<int64_t> seen;
  if (auto ws = windows_.windows())
    for (const auto& w : *ws)
      if (w.pid && w.layer >= 0 && seen.insert(*w.pid).second) apps.push_back(appOf(w));
  return apps;
}

std::optional<RunningApp> GnomeWorkspace::runningApplication(int32_t pid) {
  if (pid <= 0 || !processAlive(pid)) return std::nullopt;
  if (auto ws = windows_.windows())
    for (const auto& w : *ws)
      if (w.pid == pid) return appOf(w);
  return std::nullopt;
}

bool GnomeWorkspace::activate(int32_t pid, bool allWindows) {
  auto ws = windows_.windows();
  if (!ws || pid <= 0) return false;
  std::vector<uint32_t> mine;  // front to back
  for (const auto& w : *ws)
    if (w.pid == pid && w.layer >= 0) mine.push_back(w.number);
  if (mine.empty()) return false;
  if (!allWindows) mine.resize(1);
  // Raising from the back forward leaves the frontmost one in front and focused.
  bool ok = true;
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) ok = windows_.raiseWindow(*it) && ok;
  return ok;
}

bool GnomeWorkspace::openURL(const std::string& url) { return openUrlDetached(url); }

std::optional<std::string> GnomeWorkspace::applicationPath(const std::string& bundleId) {
  return desktopEntryPath(bundleId);
}

std::optional<std::string> GnomeWorkspace::iconPng(const std::string& applicationPath, int size) {
  return desktopEntryIconPng(applicationPath, size);
}

bool GnomePermissions::accessibilityTrusted(bool prompt) { return a11yTrusted(prompt); }

}  // namespace lumaric
