#pragma once
// The keyboard shortcuts of an application's menu bar.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

// Limits of one walk: levels below the menu bar (0), entries after which no
// more are added, and elements visited in all (a bound on trees that are
// wide at every level or loop back on themselves).
inline constexpr int kMenuMaxDepth = 5;
inline constexpr size_t kMenuMaxEntries = 400;
inline constexpr size_t kMenuMaxVisits = 5000;

struct MenuWalk {
  nlohmann::json entries = nlohmann::json::array();
  size_t visits = 0;
};

// Appends the shortcut entries of `el` and its descendants to `walk`: items
// with an "AXMenuItemCmdChar" as {"menu", "title", "key", "mods"}, items with
// a titled "AXMenuItemCmdVirtualKey" of 1 or more as {"menu", "title", "vk",
// "mods"}; "menu" is the first of `path` (the non-empty titles above the
// element), "mods" the "AXMenuItemCmdModifiers" as given, else 0.
void walkMenu(Accessibility& ax, const AxElement& el, const std::vector<std::string>& path, int depth, MenuWalk& walk);

// The process a `menus` or similar target names: a signed 32-bit number as
// itself, else the first running application with that bundle identifier,
// else the frontmost application; nothing when there is none.
std::optional<int32_t> targetPid(Helper& h, const std::string& target);

// The answer of `menus [target]`: the entry array, or {"error": "no menu bar"}.
nlohmann::json menusAnswer(Helper& h, const std::string& target);

}  // namespace lumaric
