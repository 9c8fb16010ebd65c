// Window regions: the walk into nodes, the column split, the classification,
// the chat input, degenerate frames and trees that misbehave.
#include <gtest/gtest.h>

#include <cmath>

#include "ax/ax_helpers.h"
#include "inspect/regions.h"
#include "regions_world.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using simtest::el;
using simtest::kWin;
using simtest::makeSim;
using simtest::windowWith;
using simtest::worldOf;

struct Run {
  std::unique_ptr<simtest::SimHelper> s;
  ojson answer;
};

Run regionsOf(json window, bool debug = false, Rect frame = kWin) {
  Run r{makeSim(worldOf(std::move(window))), {}};
  auto win = axAttr(r.s->h.os.ax, r.s->h.os.ax.applicationElement(501), "AXFocusedWindow");
  r.answer = windowRegions(r.s->h, 501, *Accessibility::asElement(win), frame, debug);
  return r;
}

std::vector<std::string> kinds(const ojson& a) {
  std::vector<std::string> k;
  for (auto& r : a["regions"]) k.push_back(r["kind"]);
  return k;
}
// (x relative to the window, width) of each region.
std::vector<std::pair<double, double>> spans(const ojson& a) {
  std::vector<std::pair<double, double>> s;
  for (auto& r : a["regions"]) s.emplace_back(r["rect"]["x"].get<double>() - kWin.x, r["rect"]["w"].get<double>());
  return s;
}

TEST(Regions, ColumnSplitTable) {
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    const char* name;
    json kids;
    std::vector<std::string> kinds;
    Spans spans;
  };
  const Case cases[] = {
      {"no frames at all: the window", json::array({el("AXGroup"), el("AXGroup")}), {"pane"}, {{0, 1000}}},
      {"30 % and 70 %",
       json::array({el("AXGroup", Rect{0, 0, 300, 800}), el("AXGroup", Rect{300, 0, 700, 800})}),
       {"list", "pane"},
       Spans{{0, 300}, {300, 700}}},
      {"sorted by left edge",
       json::array({el("AXGroup", Rect{300, 0, 700, 800}), el("AXGroup", Rect{0, 0, 300, 800})}),
       {"list", "pane"},
       Spans{{0, 300}, {300, 700}}},
      {"79 % is no split",
       json::array({el("AXGroup", Rect{0, 0, 290, 800}), el("AXGroup", Rect{500, 0, 500, 800})}),
       {"pane"},
       Spans{{0, 1000}}},
      {"80 % is a split",
       json::array({el("AXGroup", Rect{0, 0, 300, 800}), el("AXGroup", Rect{500, 0, 500, 800})}),
       {"list", "pane"},
       Spans{{0, 300}, {500, 500}}},
      {"0.55 of the height is a column",
       json::array({el("AXGroup", Rect{0, 0, 400, 440}), el("AXGroup", Rect{400, 0, 600, 800})}),
       {"pane", "pane"},
       Spans{{0, 400}, {400, 600}}},
      {"a point less is not",
       json::array({el("AXGroup", Rect{0, 0, 400, 439}), el("AXGroup", Rect{400, 0, 600, 800})}),
       {"pane"},
       Spans{{0, 1000}}},
      {"overlap: the wider one survives",
       json::array({el("AXGroup", Rect{0, 0, 500, 800}), el("AXGroup", Rect{400, 0, 600, 800}),
                    el("AXGroup", Rect{0, 0, 100, 800})}),
       {"pane"},
       Spans{{0, 1000}}},
      {"overlap of equal widths: the left one survives",
       json::array({el("AXGroup", Rect{0, 0, 500, 800}), el("AXGroup", Rect{400, 0, 500, 800}),
                    el("AXGroup", Rect{500, 0, 500, 800})}),
       {"pane", "pane"},
       Spans{{0, 500}, {500, 500}}},
      {"small overlap keeps both",
       json::array({el("AXGroup", Rect{0, 0, 500, 800}), el("AXGroup", Rect{440, 0, 560, 800})}),
       {"pane", "pane"},
       Spans{{0, 500}, {440, 560}}},
      {"a narrow pane away from the edge; a list by its role",
       json::array({el("AXGroup", Rect{0, 0, 400, 800}), el("AXGroup", Rect{400, 0, 300, 800}),
                    el("AXOutline", Rect{700, 0, 300, 800})}),
       {"pane", "pane", "list"},
       Spans{{0, 400}, {400, 300}, {700, 300}}},
      {"a navigation landmark below is a list",
       json::array(
           {el("AXGroup", Rect{0, 0, 700, 800}),
            el("AXGroup", Rect{700, 0, 300, 800},
               json::array({el("AXGroup", std::nullopt, json::array(), {{"AXSubrole", "AXLandmarkNavigation"}})}))}),
       {"pane", "list"},
       Spans{{0, 700}, {700, 300}}},
      {"nested split through a full-width wrapper",
       json::array({el("AXGroup", Rect{0, 0, 1000, 800},
                       json::array({el("AXGroup", Rect{0, 0, 250, 800}),
                                    el("AXSplitGroup", Rect{250, 0, 750, 800},
                                       json::array({el("AXGroup", Rect{250, 0, 350, 800}),
                                                    el("AXGroup", Rect{600, 0, 400, 800})}))}))}),
       {"list", "pane", "pane"},
       Spans{{0, 250}, {250, 350}, {600, 400}}},
  };
  for (const auto& c : cases) {
    auto r = regionsOf(windowWith(c.kids));
    EXPECT_EQ(kinds(r.answer), c.kinds) << c.name;
    EXPECT_EQ(spans(r.answer), c.spans) << c.name;
  }
}

TEST(Regions, SevenColumnsReportSix) {
  json kids = json::array();
  for (int i = 0; i < 7; ++i) kids.push_back(el("AXGroup", Rect{i * 140.0, 0, 140, 800}));
  auto r = regionsOf(windowWith(kids));
  ASSERT_EQ(r.answer["regions"].size(), 6u);
  EXPECT_EQ(r.answer["regions"][5]["rect"]["x"], kWin.x + 700);
  EXPECT_EQ(r.answer["nodes"], 8);
}

TEST(Regions, ChatInputChoice) {
  auto twoPanes = [](json right) {
    return windowWith(json::array({el("AXList", Rect{0, 0, 300, 800}), el("AXGroup", Rect{300, 0, 700, 800}, right)}));
  };
  struct Case {
    const char* name;
    json right;  // children of the right-hand pane
    std::string kind;
    std::optional<Rect> input;  // relative to the window
  };
  const Case cases[] = {
      {"a search box at the top is no input", json::array({el("AXTextField", Rect{320, 10, 600, 30})}), "pane", {}},
      {"centre just above 45 % is no input", json::array({el("AXTextArea", Rect{320, 340, 600, 20})}), "pane", {}},
      {"a wide box in the lower part", json::array({el("AXTextArea", Rect{320, 700, 600, 60})}), "chat",
       Rect{320, 700, 600, 60}},
      {"narrower than 30 % of the region", json::array({el("AXTextArea", Rect{320, 700, 209, 60})}), "pane", {}},
      {"30 % of the region is enough", json::array({el("AXTextArea", Rect{320, 700, 210, 60})}), "chat",
       Rect{320, 700, 210, 60}},
      {"the larger 3 x width + bottom wins",
       json::array({el("AXTextField", Rect{320, 600, 400, 40}), el("AXTextArea", Rect{320, 700, 350, 80})}), "chat",
       Rect{320, 600, 400, 40}},
      {"a tie keeps the first in walk order",
       json::array({el("AXComboBox", Rect{320, 600, 400, 60}), el("AXTextArea", Rect{320, 630, 400, 30})}), "chat",
       Rect{320, 600, 400, 60}},
      {"an input and a nested web area make a browser",
       json::array({el("AXTextArea", Rect{320, 700, 600, 60}),
                    el("AXWebArea", Rect{300, 0, 700, 600}, json::array({el("AXWebArea", Rect{300, 0, 700, 600})}))}),
       "browser",
       {}},
      {"a browser landmark",
       json::array({el("AXGroup", Rect{300, 0, 700, 800}, json::array(),
                       {{"AXSubrole", "AXLandmarkRegion"}, {"AXTitle", "BROWSER"}})}),
       "browser",
       {}},
      {"a Chinese browser landmark",
       json::array({el("AXGroup", Rect{300, 0, 700, 800}, json::array(),
                       {{"AXSubrole", "AXLandmarkRegion"}, {"AXDescription", "浏览器"}})}),
       "browser",
       {}},
  };
  for (const auto& c : cases) {
    auto r = regionsOf(twoPanes(c.right));
    ASSERT_EQ(r.answer["regions"].size(), 2u) << c.name;
    const ojson& right = r.answer["regions"][1];
    EXPECT_EQ(right["kind"], c.kind) << c.name;
    EXPECT_EQ(right.contains("input"), c.input.has_value()) << c.name;
    if (c.input) {
      EXPECT_EQ(right["input"], rectJson({kWin.x + c.input->x, kWin.y + c.input->y, c.input->width, c.input->height}))
          << c.name;
    }
    EXPECT_EQ(r.answer["regions"][0]["kind"], "list") << c.name;
  }
}

TEST(Regions, WebAreasAndScrollAreas) {
  json columns = json::array({el("AXGroup", Rect{0, 0, 300, 800}), el("AXGroup", Rect{300, 0, 700, 800})});
  auto full = [](const char* role, json kids) { return el(role, Rect{0, 0, 1000, 800}, std::move(kids)); };
  struct Case {
    const char* name;
    json child;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"a web area inside a web area is never split",
       full("AXWebArea", json::array({full("AXWebArea", columns)})),
       {"browser"}},
      {"one web area is split into", full("AXWebArea", columns), {"list", "pane"}},
      {"a scroll area holding a web area, outside web areas: split",
       full("AXScrollArea", json::array({full("AXWebArea", columns)})),
       {"list", "pane"}},
      {"the same scroll area inside a web area: a leaf",
       full("AXWebArea", json::array({full("AXScrollArea", json::array({full("AXWebArea", columns)}))})),
       {"browser"}},
      {"a scroll area without a web area: a leaf", full("AXScrollArea", columns), {"pane"}},
      {"a table is a leaf", full("AXTable", columns), {"pane"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(regionsOf(windowWith(json::array({c.child}))).answer), c.kinds) << c.name;
}

TEST(Regions, DebugListsInputsAndTree) {
  json w = windowWith(
      json::array({el("AXList", Rect{0, 0, 300, 800}, json::array(), {{"AXTitle", "Chats"}}),
                   el("AXGroup", Rect{300, 0, 700, 800},
                      json::array({el("AXTextField", Rect{320, 700, 30, 20}), el("AXTextField", Rect{320, 740, 31, 20}),
                                   el("AXButton", Rect{950, 740, 20, 20})}))}),
      {{"AXTitle", "Main"}});
  auto r = regionsOf(w, true);
  ASSERT_EQ(r.answer["inputs"].size(), 1u);  // 30 points wide is not an input, 31 is
  EXPECT_EQ(r.answer["inputs"][0], rectJson({kWin.x + 320, kWin.y + 740, 31, 20}));
  std::vector<std::string> want = {"AXWindow  w0 0,0 1000x800 k2 Main", " AXList  w0 0,0 300x800 k0 Chats",
                                   " AXGroup  w0 300,0 700x800 k3 "};
  EXPECT_EQ(r.answer["tree"].get<std::vector<std::string>>(), want);
  EXPECT_EQ(r.answer["nodes"], 6);
  std::vector<std::string> keys;
  for (auto& [k, v] : r.answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"window", "regions", "nodes", "inputs", "tree"}));
  EXPECT_FALSE(regionsOf(w).answer.contains("tree"));
}

TEST(Regions, TreeListingStopsAt301Lines) {
  json kids = json::array();
  for (int i = 0; i < 400; ++i) kids.push_back(el("AXGroup"));
  auto r = regionsOf(windowWith(kids), true);
  EXPECT_EQ(r.answer["tree"].size(), 301u);
  EXPECT_EQ(r.answer["nodes"], 401);
}

TEST(Regions, TitlesAreCutTo24Characters) {
  std::string title, want;
  for (int i = 0; i < 30; ++i) title += "e\xCC\x81";  // e and a combining acute: one character
  for (int i = 0; i < 24; ++i) want += "e\xCC\x81";
  auto r = regionsOf(windowWith(json::array(), {{"AXTitle", ""}, {"AXDescription", title}}));
  EXPECT_EQ(r.answer["regions"][0]["title"], want);
  auto t = regionsOf(windowWith(json::array(), {{"AXTitle", 7}, {"AXDescription", "d"}}));
  EXPECT_EQ(t.answer["regions"][0]["title"], "d");
}

TEST(Regions, WalkLimits) {
  // A chain 100 deep: the deepest node read is at depth 60.
  json chain = el("AXGroup");
  for (int i = 0; i < 99; ++i) chain = el("AXGroup", std::nullopt, json::array({chain}));
  EXPECT_EQ(regionsOf(windowWith(json::array({chain}))).answer["nodes"], 61);

  // A window listing itself as its child: the same limits end the walk.
  EXPECT_EQ(regionsOf(windowWith(json::array({json{{"ref", "win"}}}))).answer["nodes"], 61);

  // 90 groups of 100: no descent after 7999 nodes, but the children of the
  // node being read are all taken.
  json groups = json::array();
  for (int g = 0; g < 90; ++g) {
    json leaves = json::array();
    for (int i = 0; i < 100; ++i) leaves.push_back(el("AXStaticText"));
    groups.push_back(el("AXGroup", std::nullopt, leaves));
  }
  EXPECT_EQ(regionsOf(windowWith(groups)).answer["nodes"], 1 + 90 + 80 * 100);
}

TEST(Regions, DegenerateFrames) {
  json columns = json::array({el("AXGroup", Rect{0, 0, 300, 800}), el("AXGroup", Rect{300, 0, 700, 800})});
  const double nan = std::nan("");
  for (Rect frame : {Rect{}, Rect{100, 50, -1000, 800}, Rect{100, 50, 1000, -5}, Rect{100, 50, nan, 800},
                     Rect{nan, 50, 1000, 800}, Rect{100, 50, 1e308, 1e308}}) {
    auto r = regionsOf(windowWith(columns), true, frame);
    ASSERT_EQ(r.answer["regions"].size(), 1u) << r.answer.dump();
    EXPECT_EQ(r.answer["regions"][0]["rect"].dump(), rectJson(frame).dump());
    EXPECT_NO_THROW(r.answer.dump());
  }
  // Elements without an area, or of a negative size, have no frame.
  json bad = json::array({el("AXGroup", Rect{0, 0, 300, 0}), el("AXGroup", Rect{300, 0, -700, 800}),
                          el("AXTextArea", Rect{10, 700, 600, 0})});
  auto r = regionsOf(windowWith(bad), true);
  EXPECT_EQ(kinds(r.answer), std::vector<std::string>{"pane"});
  EXPECT_TRUE(r.answer["inputs"].empty());
}

// Forwards to another backend; from the n-th attribute read on it fails
// every read (the application stopped answering), or, with `change`, changes
// the world once at the n-th read.
class AfterReads : public simtest::ForwardingAccessibility {
 public:
  AfterReads(Accessibility& inner, int64_t n, std::function<void()> change = {})
      : ForwardingAccessibility(inner), n_(n), change_(std::move(change)) {}
  AxResult copyAttribute(const AxElement& el, const std::string& name) override {
    ++reads_;
    if (reads_ == n_ && change_) change_();
    if (reads_ >= n_ && !change_) return {AxError::CannotComplete, std::nullopt};
    return inner_.copyAttribute(el, name);
  }

 private:
  int64_t n_;
  std::function<void()> change_;
  int64_t reads_ = 0;
};

// The regions of the sim's window, read through `ax`.
ojson regionsThrough(simtest::SimHelper& s, Accessibility& ax) {
  Platform os = s.sim.platform();
  Platform wrapped{os.windows, os.capture,     os.input, os.pasteboard, os.workspace, os.displays,
                   os.power,   os.permissions, ax,       os.system,     os.caps};
  Helper h(wrapped, {"lumaric-helper"});
  auto win = axAttr(os.ax, os.ax.applicationElement(501), "AXFocusedWindow");
  return windowRegions(h, 501, *Accessibility::asElement(win), kWin, false);
}

TEST(Regions, TreesThatMisbehave) {
  json columns = json::array();
  for (int i = 0; i < 3; ++i) {
    json inner = json::array();
    for (int k = 0; k < 20; ++k) inner.push_back(el("AXStaticText", Rect{i * 333.0, k * 40.0, 300, 30}));
    columns.push_back(el("AXGroup", Rect{i * 333.0, 0, 333, 800}, inner));
  }
  // Nothing answers at all: one region over the window, one node.
  {
    auto s = makeSim(worldOf(windowWith(columns)));
    AfterReads dead(s->sim.platform().ax, 1);
    ojson a = regionsThrough(*s, dead);
    EXPECT_EQ(a["regions"], ojson::array({ojson{{"kind", "pane"}, {"rect", rectJson(kWin)}, {"title", ""}}}));
    EXPECT_EQ(a["nodes"], 1);
  }
  // The application stops answering part-way: what was read stands. Seven
  // reads a node, depth first (role, subrole, title, position, size,
  // children, then the description of an untitled one): the third column's
  // size is read 307th.
  for (int64_t n : {5, 40, 306, 307, 10000}) {
    auto s = makeSim(worldOf(windowWith(columns)));
    AfterReads hung(s->sim.platform().ax, n);
    ojson a = regionsThrough(*s, hung);
    EXPECT_EQ(a["regions"].size(), n >= 307 ? 3u : 1u) << n;
    EXPECT_LE(a["nodes"].get<int64_t>(), 64) << n;
  }
  // The tree is replaced while the fourth node is read: the elements still
  // to be read are gone and count as nodes without attributes (the rest of
  // the first column's children, and the other two columns).
  {
    auto s = makeSim(worldOf(windowWith(columns)));
    AfterReads changing(s->sim.platform().ax, 30, [&] {
      std::lock_guard l(s->world.mu);
      s->world.axTrees["501"]["attrs"]["AXFocusedWindow"] = windowWith(json::array());
    });
    ojson a = regionsThrough(*s, changing);
    EXPECT_EQ(a["regions"].size(), 1u);
    EXPECT_EQ(a["nodes"], 1 + 3 + 20);
  }
}

}  // namespace
}  // namespace lumaric
