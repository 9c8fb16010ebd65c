#pragma once
// Cutting a window's node tree into side-by-side columns of large elements,
// recursively, and the nodes that are never cut into.
#include <vector>

#include "inspect/region_tree.h"

namespace lumaric {

// A large element is at least this share of the window wide and high.
inline constexpr double kLargeShare = 0.1;

// Nodes never split and never searched below: anything inside two web
// areas, tables, outlines, lists, browsers, text areas, and scroll areas
// (except one holding a web area while outside every web area).
bool isLeaf(const RegionNode& n);

// The regions inside `root`, left to right (nodes without a frame included):
// a row of large children, each at least 0.55 of the parent's height and
// together at least 0.8 of its width, is split into, at most four levels
// deep; otherwise `root` itself. `window` is the window frame that "large"
// (a tenth of its width and height) refers to.
std::vector<RegionNode*> splitRegions(RegionNode& root, const Rect& window);

}  // namespace lumaric
