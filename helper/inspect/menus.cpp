#include "inspect/menus.h"

#include <algorithm>

#include "ax/ax_helpers.h"
#include "ax/ax_values.h"
#include "int_parse.h"

namespace lumaric {

using nlohmann::json;

namespace {

// What an item needs, asked together: one call where the backend can.
enum MenuAttr { kMenuTitle, kMenuChar, kMenuVirtualKey, kMenuModifiers, kMenuChildren };
const std::vector<std::string> kMenuAttrs = {"AXTitle", "AXMenuItemCmdChar", "AXMenuItemCmdVirtualKey",
                                             "AXMenuItemCmdModifiers", "AXChildren"};
// At the deepest level the children are not walked.
const std::vector<std::string> kMenuLeafAttrs(kMenuAttrs.begin(), kMenuAttrs.end() - 1);

}  // namespace

void walkMenu(Accessibility& ax, const AxElement& el, const std::vector<std::string>& path, int depth, MenuWalk& walk) {
  if (depth > kMenuMaxDepth || walk.entries.size() > kMenuMaxEntries || walk.clock.nowMs() >= walk.deadlineMs) return;
  std::vector<AxResult> got = ax.copyAttributes(el, depth < kMenuMaxDepth ? kMenuAttrs : kMenuLeafAttrs);
  got.resize(kMenuAttrs.size());
  std::string title = stringValue(valueOf(got[kMenuTitle])).value_or("");
  std::string menu = path.empty() ? "" : path.front();
  auto mods = [&] { return integerValue(valueOf(got[kMenuModifiers])).value_or(0); };
  if (auto ch = stringValue(valueOf(got[kMenuChar])); ch && !ch->empty()) {
    walk.entries.push_back({{"menu", menu}, {"title", title}, {"key", *ch}, {"mods", mods()}});
  } else if (auto vk = integerValue(valueOf(got[kMenuVirtualKey])); vk && *vk >= 1 && !title.empty()) {
    walk.entries.push_back({{"menu", menu}, {"title", title}, {"vk", *vk}, {"mods", mods()}});
  }
  const auto& kids = valueOf(got[kMenuChildren]);
  const AxArray* list = kids ? kids->get<AxArray>() : nullptr;
  if (!list) return;
  std::vector<std::string> childPath = path;
  if (!title.empty()) childPath.push_back(title);
  const int64_t deadline = walk.deadlineMs;
  for (size_t i = 0; i < list->size(); ++i) {
    const AxElement* child = (*list)[i].get<AxElement>();
    if (!child || !*child) continue;
    if (depth == 0) {
      // Each menu of the bar: its part of the time left.
      int64_t now = walk.clock.nowMs();
      walk.deadlineMs = now + std::max<int64_t>(0, deadline - now) / int64_t(list->size() - i);
    }
    walkMenu(ax, *child, childPath, depth + 1, walk);
  }
  walk.deadlineMs = deadline;
}

std::optional<int32_t> targetPid(Helper& h, const std::string& target) {
  if (!target.empty()) {
    if (auto pid = parseI32(target)) return pid;
    for (const auto& app : h.os.workspace.runningApplications())
      if (app.bundleId == target) return app.pid;
  }
  if (auto front = h.os.workspace.frontmostApplication()) return front->pid;
  return std::nullopt;
}

json menusAnswer(Helper& h, const std::string& target) {
  auto pid = targetPid(h, target);
  if (pid && *pid > 0) {
    auto bar = axAttr(h.os.ax, h.os.ax.applicationElement(*pid), "AXMenuBar");
    if (const AxElement* el = Accessibility::asElement(bar)) {
      MenuWalk walk{h.os.system, h.os.system.nowMs() + kMenuWalkMs};
      walkMenu(h.os.ax, *el, {}, 0, walk);
      return walk.entries;
    }
  }
  return {{"error", "no menu bar"}};
}

}  // namespace lumaric
