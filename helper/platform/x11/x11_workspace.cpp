#include "platform/x11/x11_workspace.h"

#include <set>

#include "platform/linux/app_icon.h"
#include "platform/linux/app_identity.h"
#include "platform/linux/open_url.h"
#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_window_facts.h"

namespace lumaric {
namespace {

RunningApp appOf(const WindowFacts& f) {
  AppIdentity id = identifyApp(f.appHints());
  return RunningApp{*f.pid, id.bundleId, id.name, id.terminal};
}

}  // namespace

std::optional<RunningApp> X11Workspace::frontmostApplication() {
  if (!x_.conn()) return std::nullopt;
  auto active = windowProperty(x_, x_.root(), x_.ewmh()->_NET_ACTIVE_WINDOW);
  if (!active) return std::nullopt;
  auto facts = readWindowFacts(x_, {*active});
  if (facts.empty() || !facts[0].exists || !facts[0].pid) return std::nullopt;
  return appOf(facts[0]);
}

std::vector<RunningApp> X11Workspace::runningApplications() {
  std::vector<RunningApp> apps;
  if (!x_.conn()) return apps;
  std::set<int32_t> seen;
  for (const auto& f : readWindowFacts(x_, windowListProperty(x_, x_.ewmh()->_NET_CLIENT_LIST))) {
    if (!f.exists || !f.pid || !seen.insert(*f.pid).second) continue;
    apps.push_back(appOf(f));
  }
  return apps;
}

std::optional<RunningApp> X11Workspace::runningApplication(int32_t pid) {
  if (pid <= 0 || !processAlive(pid) || !x_.conn()) return std::nullopt;
  // The topmost window speaks for the application.
  auto stacking = windowListProperty(x_, x_.ewmh()->_NET_CLIENT_LIST_STACKING);
  auto facts = readWindowFacts(x_, std::vector<xcb_window_t>(stacking.rbegin(), stacking.rend()));
  for (const auto& f : facts)
    if (f.exists && f.pid == pid) return appOf(f);
  return std::nullopt;
}

bool X11Workspace::activate(int32_t pid, bool allWindows) {
  if (!x_.conn() || pid <= 0) return false;
  xcb_ewmh_connection_t* e = x_.ewmh();
  std::vector<xcb_window_t> mine;  // bottom to top
  for (const auto& f : readWindowFacts(x_, windowListProperty(x_, e->_NET_CLIENT_LIST_STACKING)))
    if (f.exists && f.pid == pid) mine.push_back(f.window);
  if (mine.empty()) return false;
  if (!allWindows) mine.erase(mine.begin(), mine.end() - 1);
  // Activating from the bottom up leaves the topmost window in front and focused.
  return requestActivation(x_, mine);
}

std::optional<std::string> X11Workspace::applicationPath(const std::string& bundleId) {
  return desktopEntryPath(bundleId);
}

std::optional<std::string> X11Workspace::iconPng(const std::string& applicationPath, int size) {
  return desktopEntryIconPng(applicationPath, size);
}

bool X11Workspace::openURL(const std::string& url) { return openUrlDetached(url); }

}  // namespace lumaric
