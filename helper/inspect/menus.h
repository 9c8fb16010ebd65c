#pragma once
// The keyboard shortcuts of an application's menu bar.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper.h"
#include "platform/accessibility.h"
#include "platform/system.h"

namespace lumaric {

// Limits of one walk: levels below the menu bar (0), entries after which no
// more are added, and the time it may take. The time is what bounds trees
// that are wide at every level or loop back on themselves; it is shared out
// among the menu bar's menus, each having an equal part of what is left when
// it starts, so a huge menu leaves the menus after it their turn.
inline constexpr int kMenuMaxDepth = 5;
inline constexpr size_t kMenuMaxEntries = 400;
inline constexpr int64_t kMenuWalkMs = 5000;

struct MenuWalk {
  System& clock;
  int64_t deadlineMs;  // on `clock`
  nlohmann::json entries = nlohmann::json::array();
};

// Appends the shortcut entries of `el` and its descendants to `walk`: items
// with an "AXMenuItemCmdChar" as {"menu", "title", "key", "mods"}, items with
// a titled "AXMenuItemCmdVirtualKey" of 1 or more as {"menu", "title", "vk",
// "mods"}; "menu" is the first of `path` (the non-empty titles above the
// element), "mods" the "AXMenuItemCmdModifiers" as given, else 0. Visits
// nothing once the walk's deadline has passed.
void walkMenu(Accessibility& ax, const AxElement& el, const std::vector<std::string>& path, int depth, MenuWalk& walk);

// The process a `menus` or similar target names: a signed 32-bit number as
// itself, else the first running application with that bundle identifier,
// else the frontmost application; nothing when there is none.
std::optional<int32_t> targetPid(Helper& h, const std::string& target);

// The answer of `menus [target]`: the entry array, or {"error": "no menu bar"}.
nlohmann::json menusAnswer(Helper& h, const std::string& target);

}  // namespace lumaric
