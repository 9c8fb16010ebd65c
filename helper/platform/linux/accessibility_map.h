#pragma once
// How AT-SPI answers the accessibility attributes the helper reads: the role
// table and the attribute table, each the one place of its mapping (the same
// tables are in docs/accessibility.md). Runs on the libatspi thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/window_server.h"
#include "platform/workspace.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_node.h"

namespace lumaric::atspi {

struct RoleNames {
  std::string role, subrole;
};

// The role and subrole of an accessible, from its AT-SPI role, states and
// "xml-roles" object attribute.
RoleNames mapRole(Node& n);

// What an attribute read or write may use besides the accessible itself.
struct Ctx {
  Node& n;
  const Element& el;
  std::shared_ptr<AtspiThread> thread;
  WindowServer& windows;
  Workspace& workspace;
  // Set where extents are window-relative (AtspiAccessibility::setWindowPlacement).
  const WindowPlacement* placement = nullptr;
  // The seam element for a new reference of the same application.
  AxElement wrap(AtspiAccessible* a, Kind k = Kind::node) const;
};

// What to add to the extents of `n` (an accessible of the process of `c`)
// for global points: nothing without window placement, else its window's
// origin; nothing either when its window cannot be placed (the extents are
// then unknown).
std::optional<Point> extentsOffset(Ctx& c, Node& n);
// The extents of `n` in global points.
std::optional<Rect> globalExtents(Ctx& c, Node& n);

struct AttrRule {
  const char* name;    // the attribute's name ("AXRole")
  const char* source;  // where AT-SPI has it, for the documentation
  // The value, or AttributeUnsupported where the accessible has no such thing.
  std::function<AxResult(Ctx&)> read;
  // Whether it can be set here; null: never.
  std::function<bool(Ctx&)> settable = nullptr;
  // Sets it.
  std::function<AxError(Ctx&, const AxValue&)> write = nullptr;
};

// Every attribute the backend answers, in the order attributeNames lists them.
const std::vector<AttrRule>& attributeTable();
const AttrRule* findRule(const std::string& name);

// The window-list window of the accessible window `n`: same process, frame
// matching its extents, title breaking ties; nothing when none matches.
std::optional<uint32_t> matchWindow(Ctx& c);

// Whether the role is one of a top-level window.
bool isWindowRole(AtspiRole r);

// The attributes of a Kind::menu element: "AXRole" "AXMenu", "AXChildren"
// the item's children, "AXParent" the item; all others unsupported.
AxResult menuLevelAttribute(Ctx& c, const std::string& name);
// The attribute names menuLevelAttribute answers.
const std::vector<std::string>& menuLevelAttributeNames();

}  // namespace lumaric::atspi
