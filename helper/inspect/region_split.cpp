#include "inspect/region_split.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "inspect/shares.h"

namespace lumaric {
namespace {

constexpr int kMaxSplitLevel = 3;
constexpr int kMaxSearchDistance = 39;
constexpr double kDescendShare = 0.6;
constexpr double kColumnHeight = 0.55;
constexpr double kColumnsWidth = 0.8;
constexpr double kOverlapShare = 0.15;

class Splitter {
 public:
  explicit Splitter(const Rect& window) : window_(window) {}

  std::vector<RegionNode*> panes(RegionNode& node, int level) const {
    if (level > kMaxSplitLevel || isLeaf(node)) return {&node};
    double startWidth = (node.f ? *node.f : window_).width;
    std::deque<std::pair<RegionNode*, int>> queue{{&node, 0}};
    while (!queue.empty()) {
      auto [q, d] = queue.front();
      queue.pop_front();
      if (q != &node && isLeaf(*q)) continue;
      if (auto columns = rowSplit(*q)) {
        std::vector<RegionNode*> out;
        for (RegionNode* c : *columns) {
          auto inner = panes(*c, level + 1);
          out.insert(out.end(), inner.begin(), inner.end());
        }
        return out;
      }
      if (d > kMaxSearchDistance) continue;
      for (const auto& k : q->kids)
        if (large(*k) && (!q->f || atLeast(k->f->width, kDescendShare, startWidth))) queue.emplace_back(k.get(), d + 1);
    }
    return {&node};
  }

 private:
  bool large(const RegionNode& n) const {
    return n.f && atLeast(n.f->width, kLargeShare, window_.width) && atLeast(n.f->height, kLargeShare, window_.height);
  }

  std::optional<std::vector<RegionNode*>> rowSplit(const RegionNode& q) const {
    std::vector<RegionNode*> big;
    for (const auto& k : q.kids)
      if (large(*k)) big.push_back(k.get());
    if (big.size() < 2) return std::nullopt;
    std::stable_sort(big.begin(), big.end(),
                     [](const RegionNode* a, const RegionNode* b) { return a->f->minX() < b->f->minX(); });
    const Rect ref = q.f ? *q.f : window_;
    std::vector<RegionNode*> columns;
    for (RegionNode* k : big) {
      const Rect& kf = *k->f;
      if (!atLeast(kf.height, kColumnHeight, ref.height)) continue;
      if (columns.empty()) {
        columns.push_back(k);
        continue;
      }
      const Rect& lf = *columns.back()->f;
      double overlap = std::max(lf.maxX() - kf.minX(), 0.0);
      if (above(overlap, kOverlapShare, std::min(kf.width, lf.width))) {
        if (kf.width > lf.width) columns.back() = k;
      } else {
        columns.push_back(k);
      }
    }
    if (columns.size() < 2) return std::nullopt;
    double total = 0;
    for (const RegionNode* c : columns) total += c->f->width;
    if (!atLeast(total, kColumnsWidth, ref.width)) return std::nullopt;
    return columns;
  }

  Rect window_;
};

}  // namespace

bool isLeaf(const RegionNode& n) {
  if (n.web > 1) return true;
  static const char* const kLeafRoles[] = {"AXTable", "AXOutline", "AXList", "AXBrowser", "AXTextArea"};
  for (const char* r : kLeafRoles)
    if (n.role == r) return true;
  if (n.role == "AXScrollArea") {
    bool holdsWeb = std::any_of(n.kids.begin(), n.kids.end(), [](const auto& k) { return k->role == "AXWebArea"; });
    return holdsWeb ? n.web > 0 : true;
  }
  return false;
}

std::vector<RegionNode*> splitRegions(RegionNode& root, const Rect& window) { return Splitter(window).panes(root, 0); }

}  // namespace lumaric
