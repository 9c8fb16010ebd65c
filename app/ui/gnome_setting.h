#pragma once
// Reads a string key of an installed GSettings schema; none when the schema
// or key is not installed. Kept apart from Qt headers (glib uses "signals").
#include <optional>
#include <string>

namespace vemo {
std::optional<std::string> gnomeStringSetting(const char* schema, const char* key);
}
