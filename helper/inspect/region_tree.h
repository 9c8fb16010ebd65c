#pragma once
// A window's accessibility tree walked once into small nodes: role, subrole,
// a short title, the frame clipped to the window, and how many web areas lie
// on the path down to the node. The walk also collects the frames of wide
// text inputs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace lumaric {

struct RegionNode {
  std::string role;       // "AXRole", "" when absent
  std::string sub;        // "AXSubrole", "" when absent
  std::string title;      // "AXTitle", else "AXDescription", at most 24 characters
  std::optional<Rect> f;  // the frame clipped to the window; none when empty or unknown
  std::vector<std::unique_ptr<RegionNode>> kids;
  int web = 0;  // "AXWebArea" elements from the window down to this node, itself included
};

// What one walk leaves besides the tree.
struct RegionWalk {
  Rect window;               // the window frame every node is clipped to
  int64_t nodes = 0;         // elements visited
  std::vector<Rect> inputs;  // frames of text inputs wider than 30 points, in walk order
};

// Limits of the walk: no descent below this depth, nor once this many
// elements have been visited (the children of a node being read are all
// taken, so the count may pass the limit by one generation).
inline constexpr int kMaxWalkDepth = 59;
inline constexpr int64_t kMaxWalkNodes = 7999;
inline constexpr size_t kTitleChars = 24;

// Walks the tree below `win` (the window element). Attributes that cannot be
// read count as absent; an element whose children cannot be read has none.
// The tree may be cyclic or change meanwhile: the limits bound the walk.
std::unique_ptr<RegionNode> walkRegionTree(Accessibility& ax, const AxElement& win, RegionWalk& walk);

// `element` clipped to `window`; nothing when either is not finite, has a
// negative or zero size, or they do not overlap in an area.
std::optional<Rect> clipFrame(const Rect& element, const Rect& window);

}  // namespace lumaric
