#include "inspect/window_list.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "output.h"

namespace lumaric {

std::optional<int64_t> jsonInt(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return it->get<int64_t>();
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return int64_t(d);
  }
  return std::nullopt;
}

std::optional<double> jsonNumber(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::string> jsonString(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Rect> boundsRect(const nlohmann::json& b) {
  if (!b.is_object()) return std::nullopt;
  for (auto& [k, v] : b.items())
    if (!v.is_number()) return std::nullopt;
  auto num = [&](const char* k) { return jsonNumber(b, k).value_or(0); };
  return Rect{num("X"), num("Y"), num("Width"), num("Height")};
}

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
  if (!list || !list->is_array()) return result;
  for (const auto& e : *list)
    if (!e.is_object()) return result;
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
    auto number = jsonInt(e, winkey::kNumber);
    if (!number) continue;
    auto layer = jsonInt(e, winkey::kLayer);
    if (!layer) continue;
    auto bit = e.find(winkey::kBounds);
    if (bit == e.end()) continue;
    auto bounds = boundsRect(*bit);
    if (!bounds) continue;
    std::string owner = jsonString(e, winkey::kOwnerName).value_or("");
    int64_t w = truncToInt(bounds->width), hgt = truncToInt(bounds->height);
    if (w < 80 || hgt < 60) continue;
    int64_t pid = jsonInt(e, winkey::kOwnerPid).value_or(0);
    std::string name = jsonString(e, winkey::kName).value_or("");
    std::string bundle = bundleOf(pid);
    result.push_back({{"id", *number}, {"owner", owner}, {"name", name}, {"layer", *layer}, {"pid", pid},
                      {"bundle", bundle}, {"x", truncToInt(bounds->x)}, {"y", truncToInt(bounds->y)},
                      {"w", w}, {"h", hgt}});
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
