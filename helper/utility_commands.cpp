#include "utility_commands.h"

#include "inspect/window_list.h"
#include "output.h"
#include "wake.h"

namespace lumaric {

int permsCommand(Helper& h) {
  out({{"screen", h.os.permissions.screenCaptureAllowed()},
       {"ax", h.os.permissions.accessibilityTrusted(false)},
       {"locked", screenLocked(h)}});
  return 0;
}

int promptPermsCommand(Helper& h) {
  h.os.permissions.requestScreenCapture();
  h.os.permissions.accessibilityTrusted(true);
  out({{"screen", h.os.permissions.screenCaptureAllowed()}, {"ax", h.os.permissions.accessibilityTrusted(false)}});
  return 0;
}

int wakeCommand(Helper& h) {
  h.os.power.declareUserActivity(kActivityName);
  size_t count = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    count = h.os.displays.activeDisplays(16).size();
    if (count > 0) break;
    h.os.system.sleepMs(150);
  }
  h.os.system.sleepMs(300);
  out({{"displays", count}, {"locked", screenLocked(h)}});
  return 0;
}

nlohmann::json displaysAnswer(Helper& h) {
  auto& d = h.os.displays;
  nlohmann::json list = nlohmann::json::array();
  uint32_t main = d.mainDisplay();
  for (uint32_t id : d.activeDisplays(16)) {
    Rect b = d.bounds(id);
    double scale = 1;
    if (auto mode = d.currentMode(id)) scale = double(mode->pixelWidth) / std::max(mode->width, 1.0);
    // Toward zero; beyond the 64-bit range the nearest bound, not a wrapped value.
    auto trunc = [](double v) {
      if (!std::isfinite(v)) return int64_t(0);
      if (v >= 0x1p63) return INT64_MAX;
      if (v < -0x1p63) return INT64_MIN;
      return int64_t(v);
    };
    list.push_back({{"id", id},
                    {"x", trunc(b.x)},
                    {"y", trunc(b.y)},
                    {"w", trunc(b.width)},
                    {"h", trunc(b.height)},
                    {"scale", scale},
                    {"main", id == main}});
  }
  return list;
}

int displaysCommand(Helper& h) {
  out(displaysAnswer(h));
  return 0;
}

std::set<std::string> watchOwners(const std::string& extra) {
  std::set<std::string> owners = {
      "SecurityAgent", "UserNotificationCenter", "coreautha", "CoreServicesUIAgent", "universalAccessAuthWarn", "TCC",
      "tccd",          "System Settings",        "Installer"};
  size_t start = 0;
  while (start <= extra.size()) {
    size_t comma = extra.find(',', start);
    if (comma == std::string::npos) comma = extra.size();
    if (comma > start) owners.insert(extra.substr(start, comma - start));
    start = comma + 1;
  }
  return owners;
}

void watchPass(Helper& h, const std::set<std::string>& owners, std::set<int64_t>& seen,
               const std::function<bool(const nlohmann::json&)>& emit) {
  for (const auto& w : listWindows(h, true)) {
    auto id = jsonInt(w, "id");
    auto owner = jsonString(w, "owner");
    if (!id || !owner || !owners.count(*owner) || seen.count(*id)) continue;
    if (*owner == "System Settings" && jsonInt(w, "layer") == 0) continue;
    // Seen only once the report is out: a failed write is tried again next pass.
    if (emit({{"windowId", *id},
              {"owner", *owner},
              {"title", jsonString(w, "name").value_or("")},
              {"w", jsonInt(w, "w").value_or(0)},
              {"h", jsonInt(w, "h").value_or(0)}}))
      seen.insert(*id);
  }
  std::set<int64_t> onScreen;
  for (const auto& w : listWindows(h, true))
    if (auto id = jsonInt(w, "id")) onScreen.insert(*id);
  std::set<int64_t> still;
  for (int64_t id : seen) {
    // A window whose end could not be reported stays seen, so the end is
    // reported next pass.
    if (onScreen.count(id) || !emit({{"gone", id}})) still.insert(id);
  }
  seen = std::move(still);
}

int watchCommand(Helper& h) {
  auto owners = watchOwners(h.arg(2));
  std::set<int64_t> seen;
  // An orphan is adopted by the nearest subreaper, which is not always process
  // 1: the parent is gone once the parent id changes.
  const int32_t parent = h.os.system.parentPid();
  if (!h.os.caps.globalWindowList)
    err("watch: this desktop does not list other applications' windows; only the windows it lists are reported");
  for (;;) {
    watchPass(h, owners, seen, [](const nlohmann::json& v) { return out(v); });
    int32_t now = h.os.system.parentPid();
    if (now == 1 || now != parent) return 0;
    h.os.system.sleepMs(700);
  }
}

}  // namespace lumaric
