#include "ax/ax_values.h"

#include <cmath>

#include "ax/ax_helpers.h"

namespace lumaric {

std::optional<std::string> stringValue(const std::optional<AxValue>& v) {
  if (const std::string* s = v ? v->get<std::string>() : nullptr) return *s;
  return std::nullopt;
}

std::optional<int64_t> integerValue(const std::optional<AxValue>& v) {
  if (!v) return std::nullopt;
  if (const int64_t* i = v->get<int64_t>()) return *i;
  if (const double* d = v->get<double>())
    if (std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0) return int64_t(*d);
  return std::nullopt;
}

std::optional<bool> boolValue(const std::optional<AxValue>& v) {
  if (const bool* b = v ? v->get<bool>() : nullptr) return *b;
  return std::nullopt;
}

std::string axText(Accessibility& ax, const AxElement& el, const std::string& name) {
  return stringValue(axAttr(ax, el, name)).value_or("");
}

}  // namespace lumaric
