#include "inspect/region_tree.h"

#include <cmath>

#include "utf8_text.h"
#include "ax/ax_helpers.h"

namespace lumaric {
namespace {

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         std::isfinite(r.maxX()) && std::isfinite(r.maxY());
}

// The attributes the walk reads of each node, in this order (a leaf's
// without "AXChildren"); "AXDescription" only where the title is empty.
enum Attr { kRole, kSubrole, kTitle, kPosition, kSize, kChildren };
const std::vector<std::string> kNodeAttrs = {"AXRole", "AXSubrole", "AXTitle", "AXPosition", "AXSize", "AXChildren"};
const std::vector<std::string> kNodeLeafAttrs(kNodeAttrs.begin(), kNodeAttrs.end() - 1);

std::string stringAttr(Accessibility& ax, const AxElement& el, const char* name) {
  auto v = axAttr(ax, el, name);
  const std::string* s = v ? v->get<std::string>() : nullptr;
  return s ? *s : std::string();
}

std::string shortTitle(const std::string& t) {
  std::u32string scalars = decodeUtf8(t);
  return encodeUtf8(firstGraphemes(scalars, kTitleChars));
}

bool isInputRole(const std::string& role) {
  return role == "AXTextArea" || role == "AXTextField" || role == "AXComboBox";
}

class Walker {
 public:
  Walker(Accessibility& ax, RegionWalk& walk) : ax_(ax), walk_(walk) {}

  std::unique_ptr<RegionNode> build(const AxElement& el, int depth, int inheritedWeb) {
    ++walk_.nodes;
    auto n = std::make_unique<RegionNode>();
    // What the node needs, asked together: one call where the backend can.
    bool walkKids = depth <= kMaxWalkDepth && walk_.nodes <= kMaxWalkNodes;
    std::vector<AxResult> got = ax_.copyAttributes(el, walkKids ? kNodeAttrs : kNodeLeafAttrs);
    got.resize(kNodeAttrs.size());
    auto text = [&](Attr a) {
      const auto& v = valueOf(got[a]);
      const std::string* s = v ? v->get<std::string>() : nullptr;
      return s ? *s : std::string();
    };
    n->role = text(kRole);
    n->sub = text(kSubrole);
    std::string title = text(kTitle);
    n->title = shortTitle(title.empty() ? stringAttr(ax_, el, "AXDescription") : title);
    if (auto frame = frameOf(valueOf(got[kPosition]), valueOf(got[kSize]))) n->f = clipFrame(*frame, walk_.window);
    n->web = inheritedWeb + (n->role == "AXWebArea" ? 1 : 0);
    if (isInputRole(n->role) && n->f && n->f->width > 30) walk_.inputs.push_back(*n->f);
    if (walkKids) {
      const auto& kids = valueOf(got[kChildren]);
      if (const AxArray* items = kids ? kids->get<AxArray>() : nullptr) {
        for (const AxValue& item : *items) {
          const AxElement* child = item.get<AxElement>();
          if (child && *child) n->kids.push_back(build(*child, depth + 1, n->web));
        }
      }
    }
    return n;
  }

 private:
  Accessibility& ax_;
  RegionWalk& walk_;
};

}  // namespace

std::optional<Rect> clipFrame(const Rect& element, const Rect& window) {
  if (!finite(element) || !finite(window)) return std::nullopt;
  if (element.isEmpty() || window.isEmpty()) return std::nullopt;
  Rect r = element.intersection(window);
  if (r.isEmpty()) return std::nullopt;
  return r;
}

std::unique_ptr<RegionNode> walkRegionTree(Accessibility& ax, const AxElement& win, RegionWalk& walk) {
  return Walker(ax, walk).build(win, 0, 0);
}

}  // namespace lumaric
