#include "inspect/window_list.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "output.h"

namespace lumaric {

namespace {
int64_t truncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v < -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(std::trunc(v));
}
}  // namespace

nlohmann::json listWindows(Helper& h, bool onScreenOnly) {
  using namespace windowlist;
  nlohmann::json result = nlohmann::json::array();
  auto list = h.os.windows.windowList(onScreenOnly ? (kOnScreenOnly | kExcludeDesktopElements) : kAll, 0);
  if (!list) return result;
  // One look at the running applications serves every entry of the list.
  std::optional<std::unordered_map<int32_t, std::string>> bundles;
  auto bundleOf = [&](int64_t pid) -> std::string {
    if (pid < std::numeric_limits<int32_t>::min() || pid > std::numeric_limits<int32_t>::max()) return "";
    if (!bundles) {
      bundles.emplace();
      for (const auto& app : h.os.workspace.runningApplications()) bundles->emplace(app.pid, app.bundleId.value_or(""));
    }
    auto it = bundles->find(int32_t(pid));
    return it == bundles->end() ? "" : it->second;
  };
  for (const auto& e : *list) {
    if (!e.number || !e.layer || !e.bounds) continue;
    const Rect& bounds = *e.bounds;
    int64_t w = truncToInt(bounds.width), hgt = truncToInt(bounds.height);
    if (w < 80 || hgt < 60) continue;
    int64_t pid = e.ownerPid.value_or(0);
    result.push_back({{"id", *e.number},
                      {"owner", e.ownerName.value_or("")},
                      {"name", e.name.value_or("")},
                      {"layer", *e.layer},
                      {"pid", pid},
                      {"bundle", bundleOf(pid)},
                      {"x", truncToInt(bounds.x)},
                      {"y", truncToInt(bounds.y)},
                      {"w", w},
                      {"h", hgt}});
  }
  return result;
}

int windowsCommand(Helper& h) {
  bool all = h.arg(2) == "all";
  nlohmann::json list = listWindows(h, true);
  if (!all) {
    nlohmann::json only = nlohmann::json::array();
    for (auto& e : list)
      if (e["layer"] == 0) only.push_back(e);
    list = std::move(only);
  }
  out(list);
  return 0;
}

}  // namespace lumaric
