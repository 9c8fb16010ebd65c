#include "inspect/app_icon.h"

#include <cmath>
#include <fstream>

#include "int_parse.h"

namespace lumaric {

int iconSize(const std::optional<std::string>& text) {
  std::optional<double> v = text ? parseNumber(*text) : std::nullopt;
  if (!v || !std::isfinite(*v)) return kIconDefaultSize;
  double whole = std::trunc(*v);
  if (whole < 1 || whole > kIconMaxSize) return kIconDefaultSize;
  return int(whole);
}

nlohmann::json appIcon(Helper& h, const std::string& bundle, const std::string& path, int size) {
  auto app = h.os.workspace.applicationPath(bundle);
  if (!app) return {{"error", "no such app"}};
  if (auto png = h.os.workspace.iconPng(*app, size)) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(png->data(), std::streamsize(png->size()));
  }
  return {{"ok", true}};
}

}  // namespace lumaric
