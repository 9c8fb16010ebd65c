#pragma once
// `appicon`: an application's icon rendered into a PNG file.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

inline constexpr int kIconDefaultSize = 96;
inline constexpr int kIconMaxSize = 4096;

// The pixel size of the size argument: the number truncated, 96 when it is
// missing, does not parse, or is not between 1 and 4096 once truncated.
int iconSize(const std::optional<std::string>& text);

// Renders the icon of the application `bundle` at `size` into `path` (an
// existing file is replaced; a failed render or write is not reported) and
// answers {"ok": true}, or {"error": "no such app"} when no application with
// that identifier is installed or running.
nlohmann::json appIcon(Helper& h, const std::string& bundle, const std::string& path, int size);

}  // namespace lumaric
