#pragma once
// Strict decimal integer parsing for command-line arguments: the whole text is
// an optional sign ("+" always, "-" for signed targets) and digits, with no
// spaces or other characters, within the target's range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaric {

std::optional<uint32_t> parseU32(std::string_view s);
std::optional<int32_t> parseI32(std::string_view s);
std::optional<int64_t> parseI64(std::string_view s);

// The whole text as a decimal number (strtod's grammar in the C locale, so
// also "inf" and "nan"); nothing when anything else is in it.
std::optional<double> parseNumber(const std::string& text);

}  // namespace lumaric
