#pragma once
// Attribute values read as one type: anything else counts as absent.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace lumaric {

std::optional<std::string> stringValue(const std::optional<AxValue>& v);
// An integer, or a real number with no fraction within the 64-bit range.
std::optional<int64_t> integerValue(const std::optional<AxValue>& v);
std::optional<bool> boolValue(const std::optional<AxValue>& v);

// One attribute as a string, "" when it is absent or of another type.
std::string axText(Accessibility& ax, const AxElement& el, const std::string& name);

}  // namespace lumaric
