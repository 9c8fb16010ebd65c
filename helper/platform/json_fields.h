#pragma once
// Typed reads of members of loosely typed JSON objects: a member that is
// missing or of another type reads as nothing.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace lumaric {

// An integer member: a JSON integer, or a real number that is exactly integral.
std::optional<int64_t> jsonInt(const nlohmann::json& obj, const char* key);
// A number member (any JSON number).
std::optional<double> jsonNumber(const nlohmann::json& obj, const char* key);
// A string member.
std::optional<std::string> jsonString(const nlohmann::json& obj, const char* key);
// A bounds object {"X","Y","Width","Height"} of numbers as a rectangle; missing
// members count as 0, any member that is not a number makes it unusable.
std::optional<Rect> boundsRect(const nlohmann::json& bounds);

}  // namespace lumaric
