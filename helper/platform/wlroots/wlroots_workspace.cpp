#include "platform/wlroots/wlroots_workspace.h"

#include <set>

#include "platform/linux/app_icon.h"
#include "platform/linux/app_identity.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/open_url.h"
#include "platform/wlroots/sway_windows.h"

namespace lumaric {
namespace {

RunningApp appOf(const SwayView& v) {
  AppIdentity id = identifyApp({v.appId, v.wmInstance, v.wmClass, int32_t(*v.pid)});
  return RunningApp{int32_t(*v.pid), id.bundleId, id.name, id.terminal};
}

}  // namespace

std::optional<RunningApp> WlrootsWorkspace::frontmostApplication() {
  auto vs = windows_.views();
  if (!vs) return std::nullopt;
  for (const auto& v : *vs)
    if (v.focused && v.pid) return appOf(v);
  return std::nullopt;
}

std::vector<RunningApp> WlrootsWorkspace::runningApplications() {
  std::vector<RunningApp> apps;
  std::set<int64_t> seen;
  if (auto vs = windows_.views())
    for (const auto& v : *vs)
      if (v.pid && seen.insert(*v.pid).second) apps.push_back(appOf(v));
  return apps;
}

std::optional<RunningApp> WlrootsWorkspace::runningApplication(int32_t pid) {
  if (pid <= 0 || !processAlive(pid)) return std::nullopt;
  if (auto vs = windows_.views())
    for (const auto& v : *vs)  // the frontmost window speaks for the application
      if (v.pid == pid) return appOf(v);
  return std::nullopt;
}

bool WlrootsWorkspace::activate(int32_t pid, bool allWindows) {
  auto vs = windows_.views();
  if (!vs || pid <= 0) return false;
  std::vector<int64_t> mine;  // front to back
  for (const auto& v : *vs)
    if (v.pid == pid) mine.push_back(v.id);
  if (mine.empty()) return false;
  if (!allWindows) mine.resize(1);
  // Focusing from the back forward leaves the frontmost one focused.
  std::string cmd;
  for (auto it = mine.rbegin(); it != mine.rend(); ++it)
    cmd += (cmd.empty() ? "" : "; ") + std::string("[con_id=") + std::to_string(*it) + "] focus";
  return windows_.ipc().command(cmd);
}

bool WlrootsWorkspace::openURL(const std::string& url) { return openUrlDetached(url); }

std::optional<std::string> WlrootsWorkspace::applicationPath(const std::string& bundleId) {
  return desktopEntryPath(bundleId);
}

std::optional<std::string> WlrootsWorkspace::iconPng(const std::string& applicationPath, int size) {
  return desktopEntryIconPng(applicationPath, size);
}

}  // namespace lumaric
