#include "ax_value_json.h"

#include <type_traits>

namespace lumaric {

nlohmann::json axValueToJson(const AxValue& v, const std::function<nlohmann::json(const AxElement&)>& element) {
  using json = nlohmann::json;
  return std::visit(
      [&element](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, AxOpaque>)
          return {{"opaque", x.typeName}};
        else if constexpr (std::is_same_v<T, Point>)
          return {{"point", {x.x, x.y}}};
        else if constexpr (std::is_same_v<T, Size>)
          return {{"size", {x.width, x.height}}};
        else if constexpr (std::is_same_v<T, Rect>)
          return {{"rect", {x.x, x.y, x.width, x.height}}};
        else if constexpr (std::is_same_v<T, AxRange>)
          return {{"range", {x.location, x.length}}};
        else if constexpr (std::is_same_v<T, AxElement>)
          return {{"element", element(x)}};
        else if constexpr (std::is_same_v<T, AxArray>) {
          json a = json::array();
          for (auto& i : x) a.push_back(axValueToJson(i, element));
          return a;
        } else
          return x;
      },
      v.v);
}

}  // namespace lumaric
