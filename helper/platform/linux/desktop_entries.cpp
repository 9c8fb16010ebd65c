#include "platform/linux/desktop_entries.h"

#include <chrono>
#include <mutex>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <strings.h>

namespace lumaric {
namespace {

struct Indexed {
  DesktopEntry entry;
  std::string startupWmClass;
};

std::string withoutSuffix(const char* id) {
  std::string s = id ? id : "";
  const std::string suffix = ".desktop";
  if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.resize(s.size() - suffix.size());
  return s;
}

// All entries, read again at most every few seconds so that a long-running
// watch sees applications installed meanwhile.
std::vector<Indexed> index() {
  static std::mutex mu;
  static std::vector<Indexed> cached;
  static std::chrono::steady_clock::time_point readAt;
  static bool read = false;
  std::lock_guard<std::mutex> lock(mu);
  auto now = std::chrono::steady_clock::now();
  if (read && now - readAt < std::chrono::seconds(5)) return cached;
  cached.clear();
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    if (!G_IS_DESKTOP_APP_INFO(l->data)) continue;
    auto* info = G_DESKTOP_APP_INFO(l->data);
    Indexed e;
    e.entry.appId = withoutSuffix(g_app_info_get_id(G_APP_INFO(info)));
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    e.entry.name = name ? name : "";
    const char* wm = g_desktop_app_info_get_startup_wm_class(info);
    e.startupWmClass = wm ? wm : "";
    const char* cats = g_desktop_app_info_get_categories(info);
    e.entry.terminal = cats && std::string(";").append(cats).find(";TerminalEmulator;") != std::string::npos;
    if (!e.entry.appId.empty()) cached.push_back(std::move(e));
  }
  g_list_free_full(all, g_object_unref);
  readAt = now;
  read = true;
  return cached;
}

}  // namespace

std::optional<DesktopEntry> desktopEntryById(const std::string& appId) {
  if (appId.empty()) return std::nullopt;
  for (const auto& e : index())
    if (e.entry.appId == appId) return e.entry;
  return std::nullopt;
}

std::optional<DesktopEntry> desktopEntryByWmClass(const std::string& instance, const std::string& klass) {
  auto entries = index();
  for (const auto& e : entries)
    if (!e.startupWmClass.empty() && (e.startupWmClass == klass || e.startupWmClass == instance)) return e.entry;
  for (const auto& e : entries) {
    const char* id = e.entry.appId.c_str();
    if ((!klass.empty() && strcasecmp(id, klass.c_str()) == 0) ||
        (!instance.empty() && strcasecmp(id, instance.c_str()) == 0))
      return e.entry;
  }
  return std::nullopt;
}

}  // namespace lumaric
