#include "inspect/regions.h"

#include <cmath>

#include "utf8_text.h"
#include "ax/ax_helpers.h"
#include "inspect/region_split.h"
#include "inspect/region_tree.h"
#include "inspect/shares.h"

namespace lumaric {
namespace {

using ojson = nlohmann::ordered_json;

constexpr int kMaxMarkDistance = 50;
constexpr double kInputBelow = 0.45;  // an input's centre lies below this share of the region
constexpr double kInputWidth = 0.3;   // and it is at least this share of the region wide
constexpr double kNarrow = 0.34;      // a region at most this share of the window wide is narrow
constexpr double kLeftEdge = 0.06;    // a narrow region this near the left edge is a list
constexpr size_t kDumpIndentMax = 40;

bool browserMark(const RegionNode& n) {
  if (n.web > 1) return true;
  if (n.sub != "AXLandmarkRegion") return false;
  std::string t = encodeUtf8(toLower(decodeUtf8(n.title)));
  return t == "browser" || t == "浏览器";
}

bool listMark(const RegionNode& n) {
  return n.sub == "AXLandmarkNavigation" || n.role == "AXOutline" || n.role == "AXList" || n.role == "AXTable";
}

bool has(const RegionNode& n, bool (*mark)(const RegionNode&), int distance = 0) {
  if (mark(n)) return true;
  if (distance >= kMaxMarkDistance) return false;
  for (const auto& k : n.kids)
    if (has(*k, mark, distance + 1)) return true;
  return false;
}

// The input of a region with frame `f`: the widest and lowest of the wide
// inputs centred in its lower part.
std::optional<Rect> chatInput(const std::vector<Rect>& inputs, const Rect& f) {
  std::optional<Rect> best;
  double bestScore = 0;
  for (const Rect& i : inputs) {
    Point c{i.x + i.width / 2, i.y + i.height / 2};
    if (!f.contains(c) || !above(c.y - f.minY(), kInputBelow, f.height) || !atLeast(i.width, kInputWidth, f.width))
      continue;
    double score = 3 * i.width + i.maxY();
    if (!best || score > bestScore) best = i, bestScore = score;
  }
  return best;
}

std::string kindOf(const RegionNode& r, const Rect& f, const Rect& window, bool hasInput) {
  if (has(r, browserMark)) return "browser";
  if (hasInput) return "chat";
  if (!atMost(f.width, kNarrow, window.width)) return "pane";
  if (below(f.minX() - window.minX(), kLeftEdge, window.width)) return "list";
  return has(r, listMark) ? "list" : "pane";
}

class Dumper {
 public:
  Dumper(const Rect& window, std::vector<std::string>& lines) : window_(window), lines_(lines) {}

  void dump(const RegionNode& n, size_t depth) {
    if (lines_.size() >= kMaxTreeLines) return;
    if (shown(n)) lines_.push_back(line(n, depth));
    for (const auto& k : n.kids)
      if (shown(*k)) dump(*k, depth + 1);
  }

 private:
  bool shown(const RegionNode& n) const {
    return !n.f ||
           (atLeast(n.f->width, kLargeShare, window_.width) && atLeast(n.f->height, kLargeShare, window_.height));
  }
  std::string line(const RegionNode& n, size_t depth) const {
    std::string rect = "-";
    if (n.f)
      rect = std::to_string(wholePoints(n.f->minX() - window_.minX())) + "," +
             std::to_string(wholePoints(n.f->minY() - window_.minY())) + " " + std::to_string(wholePoints(n.f->width)) +
             "x" + std::to_string(wholePoints(n.f->height));
    return std::string(std::min(depth, kDumpIndentMax), ' ') + n.role + " " + n.sub + " w" + std::to_string(n.web) +
           " " + rect + " k" + std::to_string(n.kids.size()) + " " + n.title;
  }
  Rect window_;
  std::vector<std::string>& lines_;
};

}  // namespace

ojson rectJson(const Rect& r) { return ojson{{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}}; }

ojson windowRegions(Helper& h, int32_t pid, const AxElement& win, const Rect& frame, bool debug) {
  enableWebAX(h, pid);
  RegionWalk walk{frame, 0, {}};
  std::unique_ptr<RegionNode> root = walkRegionTree(h.os.ax, win, walk);
  std::vector<RegionNode*> regions;
  for (RegionNode* n : splitRegions(*root, frame))
    if (n->f) regions.push_back(n);
  if (regions.empty()) regions.push_back(root.get());
  if (regions.size() == 1) regions.front()->f = frame;  // a single region covers the whole window
  if (regions.size() > kMaxRegions) regions.resize(kMaxRegions);

  ojson list = ojson::array();
  for (const RegionNode* r : regions) {
    const Rect& f = *r->f;
    auto input = chatInput(walk.inputs, f);
    std::string kind = kindOf(*r, f, frame, input.has_value());
    ojson o{{"kind", kind}, {"rect", rectJson(f)}, {"title", r->title}};
    if (kind == "chat") o["input"] = rectJson(*input);
    list.push_back(std::move(o));
  }
  ojson answer{{"window", rectJson(frame)}, {"regions", std::move(list)}, {"nodes", walk.nodes}};
  if (debug) {
    ojson inputs = ojson::array();
    for (const Rect& i : walk.inputs) inputs.push_back(rectJson(i));
    answer["inputs"] = std::move(inputs);
    std::vector<std::string> lines;
    Dumper(frame, lines).dump(*root, 0);
    answer["tree"] = lines;
  }
  return answer;
}

}  // namespace lumaric
