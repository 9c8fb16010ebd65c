#pragma once
// Accessibility values as JSON, for logs and test tools: points, sizes,
// rectangles, ranges and opaque values tagged by kind, arrays as arrays.
#include <functional>

#include <nlohmann/json.hpp>

#include "accessibility.h"

namespace lumaric {

// `element` writes an element (each backend knows its own); any thread.
nlohmann::json axValueToJson(const AxValue& v, const std::function<nlohmann::json(const AxElement&)>& element);

}  // namespace lumaric
