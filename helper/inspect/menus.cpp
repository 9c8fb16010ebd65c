#include "inspect/menus.h"

#include "ax/ax_helpers.h"
#include "ax/ax_values.h"
#include "int_parse.h"

namespace lumaric {

using nlohmann::json;

void walkMenu(Accessibility& ax, const AxElement& el, const std::vector<std::string>& path, int depth, MenuWalk& walk) {
  if (depth > kMenuMaxDepth || walk.entries.size() > kMenuMaxEntries || walk.visits >= kMenuMaxVisits) return;
  ++walk.visits;
  auto text = [&](const char* name) { return stringValue(axAttr(ax, el, name)); };
  auto integer = [&](const char* name) { return integerValue(axAttr(ax, el, name)); };
  std::string title = axText(ax, el, "AXTitle");
  std::string menu = path.empty() ? "" : path.front();
  if (auto ch = text("AXMenuItemCmdChar"); ch && !ch->empty()) {
    walk.entries.push_back(
        {{"menu", menu}, {"title", title}, {"key", *ch}, {"mods", integer("AXMenuItemCmdModifiers").value_or(0)}});
  } else if (auto vk = integer("AXMenuItemCmdVirtualKey"); vk && *vk >= 1 && !title.empty()) {
    walk.entries.push_back(
        {{"menu", menu}, {"title", title}, {"vk", *vk}, {"mods", integer("AXMenuItemCmdModifiers").value_or(0)}});
  }
  auto kids = axAttr(ax, el, "AXChildren");
  const AxArray* list = kids ? kids->get<AxArray>() : nullptr;
  if (!list) return;
  std::vector<std::string> childPath = path;
  if (!title.empty()) childPath.push_back(title);
  for (const AxValue& k : *list) {
    const AxElement* child = k.get<AxElement>();
    if (child && *child) walkMenu(ax, *child, childPath, depth + 1, walk);
  }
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
      MenuWalk walk;
      walkMenu(h.os.ax, *el, {}, 0, walk);
      return walk.entries;
    }
  }
  return {{"error", "no menu bar"}};
}

}  // namespace lumaric
