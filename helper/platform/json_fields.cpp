#include "platform/json_fields.h"

#include <cmath>
#include <limits>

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

}  // namespace lumaric
