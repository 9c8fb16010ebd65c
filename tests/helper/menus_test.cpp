// The menu-shortcut inventory on simulated menu bars: which items are
// listed and how, the depth, size and time limits, targets and failures.
#include <gtest/gtest.h>

#include "inspect/menus.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

json item(json attrs, json children = nullptr) {
  if (!children.is_null()) attrs["AXChildren"] = children;
  return {{"attrs", attrs}};
}

// A menu bar with one menu "File" whose menu holds `items`.
json barWith(json items) {
  json menu = item({{"AXRole", "AXMenu"}}, items);
  json top = item({{"AXTitle", "File"}, {"AXRole", "AXMenuBarItem"}}, json::array({menu}));
  json bar = item({{"AXRole", "AXMenuBar"}}, json::array({top}));
  bar["id"] = "bar";
  return bar;
}

json appWorld(json bar, int32_t pid = 501) {
  json app = {{"attrs", {{"AXRole", "AXApplication"}, {"AXMenuBar", bar}}}};
  return {{"apps", json::array({{{"pid", pid}, {"bundleId", "org.example.Editor"}, {"frontmost", true}}})},
          {"ax", {{std::to_string(pid), app}}}};
}

json walk(const json& bar) {
  auto s = makeSim(appWorld(bar));
  return menusAnswer(s->h, "501");
}

TEST(Menus, ItemsWithACharacterOrATitledVirtualKeyAreListed) {
  struct Case {
    json attrs;
    json want;  // null: not listed
  };
  const Case cases[] = {
      {{{"AXTitle", "Save"}, {"AXMenuItemCmdChar", "S"}, {"AXMenuItemCmdModifiers", 0}},
       {{"menu", "File"}, {"title", "Save"}, {"key", "S"}, {"mods", 0}}},
      {{{"AXTitle", "Both"},
        {"AXMenuItemCmdChar", "B"},
        {"AXMenuItemCmdVirtualKey", 11},
        {"AXMenuItemCmdModifiers", 3}},
       {{"menu", "File"}, {"title", "Both"}, {"key", "B"}, {"mods", 3}}},
      {{{"AXTitle", "Delete"}, {"AXMenuItemCmdChar", ""}, {"AXMenuItemCmdVirtualKey", 51}},
       {{"menu", "File"}, {"title", "Delete"}, {"vk", 51}, {"mods", 0}}},
      {{{"AXTitle", "Zero"}, {"AXMenuItemCmdChar", ""}, {"AXMenuItemCmdVirtualKey", 0}}, nullptr},
      {{{"AXTitle", ""}, {"AXMenuItemCmdVirtualKey", 51}}, nullptr},
      {{{"AXMenuItemCmdChar", "N"}, {"AXMenuItemCmdModifiers", 8}},
       {{"menu", "File"}, {"title", ""}, {"key", "N"}, {"mods", 8}}},
      {{{"AXTitle", "Odd mods"}, {"AXMenuItemCmdChar", "M"}, {"AXMenuItemCmdModifiers", "shift"}},
       {{"menu", "File"}, {"title", "Odd mods"}, {"key", "M"}, {"mods", 0}}},
      {{{"AXTitle", "Real mods"}, {"AXMenuItemCmdChar", "R"}, {"AXMenuItemCmdModifiers", 2.0}},
       {{"menu", "File"}, {"title", "Real mods"}, {"key", "R"}, {"mods", 2}}},
      {{{"AXTitle", "Broken"}, {"AXMenuItemCmdChar", {{"error", -25204}}}, {"AXMenuItemCmdVirtualKey", 7}},
       {{"menu", "File"}, {"title", "Broken"}, {"vk", 7}, {"mods", 0}}},
      {{{"AXTitle", "No key"}, {"AXMenuItemCmdChar", 65}}, nullptr},
      {{{"AXTitle", "Quote \" and \\ and \n"}, {"AXMenuItemCmdChar", "q"}},
       {{"menu", "File"}, {"title", "Quote \" and \\ and \n"}, {"key", "q"}, {"mods", 0}}},
  };
  for (const auto& c : cases) {
    json got = walk(barWith(json::array({item(c.attrs)})));
    json want = c.want.is_null() ? json::array() : json::array({c.want});
    EXPECT_EQ(got, want) << c.attrs.dump();
  }
}

TEST(Menus, FirstLevelSubmenusAreWalkedUnderTheTopMenuAndDeeperOnesAreNot) {
  json deep = item({{"AXTitle", "Deep"}, {"AXMenuItemCmdChar", "D"}});
  json sub2 = item({{"AXTitle", "More"}}, json::array({item({{"AXRole", "AXMenu"}}, json::array({deep}))}));
  json inner = item({{"AXTitle", "Inner"}, {"AXMenuItemCmdChar", "I"}});
  json sub1 = item({{"AXTitle", "Recent"}}, json::array({item({{"AXRole", "AXMenu"}}, json::array({inner, sub2}))}));
  json got = walk(barWith(json::array({item({{"AXTitle", "Open"}, {"AXMenuItemCmdChar", "O"}}), sub1})));
  EXPECT_EQ(got, json::parse(R"([{"menu":"File","title":"Open","key":"O","mods":0},
                                 {"menu":"File","title":"Inner","key":"I","mods":0}])"));
}

TEST(Menus, AnItemWithoutTitledAncestorsHasAnEmptyMenu) {
  json bar = item({{"AXRole", "AXMenuBar"}}, json::array({item({{"AXMenuItemCmdChar", "x"}})}));
  EXPECT_EQ(walk(bar), json::parse(R"([{"menu":"","title":"","key":"x","mods":0}])"));
}

TEST(Menus, TheListStopsGrowingAfter400Entries) {
  json items = json::array();
  for (int i = 0; i < 600; ++i)
    items.push_back(item({{"AXTitle", "I" + std::to_string(i)}, {"AXMenuItemCmdChar", "a"}}));
  json got = walk(barWith(items));
  ASSERT_EQ(got.size(), 401u);
  EXPECT_EQ(got.back()["title"], "I400");
}

// Reads that take `ms` each on the sim's virtual clock.
class SlowReads : public simtest::ForwardingAccessibility {
 public:
  SlowReads(simtest::SimHelper& s, int64_t ms) : ForwardingAccessibility(s.h.os.ax), s_(s), ms_(ms) {}
  AxResult copyAttribute(const AxElement& el, const std::string& name) override {
    s_.world.advanceMs(ms_);
    return inner_.copyAttribute(el, name);
  }

 private:
  simtest::SimHelper& s_;
  int64_t ms_;
};

// The walk of the sim's menu bar with reads of `readMs` each, as `menus` starts it.
json walkSlowly(simtest::SimHelper& s, int64_t readMs) {
  SlowReads ax(s, readMs);
  auto bar = ax.copyAttribute(ax.applicationElement(501), "AXMenuBar").value;
  MenuWalk w{s.h.os.system, s.h.os.system.nowMs() + kMenuWalkMs};
  walkMenu(ax, *Accessibility::asElement(bar), {}, 0, w);
  return w.entries;
}

TEST(Menus, AHugeMenuLeavesTheMenusAfterItTheirShortcuts) {
  // 6,000 items without shortcuts before "Edit": more than a real desktop
  // answers in the walk's time at a millisecond a read.
  json plain = json::array();
  for (int i = 0; i < 6000; ++i) plain.push_back(item({{"AXTitle", "Item " + std::to_string(i)}}));
  json copy = item({{"AXTitle", "Copy"}, {"AXMenuItemCmdChar", "C"}});
  auto top = [](const char* title, json items) {
    return item({{"AXTitle", title}, {"AXRole", "AXMenuBarItem"}}, json::array({item({{"AXRole", "AXMenu"}}, items)}));
  };
  json bar = item({{"AXRole", "AXMenuBar"}}, json::array({top("Bulk", plain), top("Edit", json::array({copy}))}));
  const json want = json::parse(R"([{"menu":"Edit","title":"Copy","key":"C","mods":0}])");
  auto s = makeSim(appWorld(bar));
  EXPECT_EQ(menusAnswer(s->h, "501"), want);
  for (int64_t readMs : {0, 1}) {
    auto slow = makeSim(appWorld(bar));
    EXPECT_EQ(walkSlowly(*slow, readMs), want) << readMs;
    EXPECT_LE(slow->world.nowMs(), kMenuWalkMs + 5) << readMs;  // the last item's reads may finish late
  }
}

TEST(Menus, TreesThatLoopBackOrFanOutEverywhereEndWhenTheWalksTimeIsUp) {
  // The bar lists itself ten times over: 111,111 elements in six levels, some
  // 500 s at a millisecond a read.
  json loop = json::array();
  for (int i = 0; i < 10; ++i) loop.push_back({{"ref", "bar"}});
  json bar = item({{"AXTitle", "Loop"}, {"AXMenuItemCmdVirtualKey", 0}}, loop);
  bar["id"] = "bar";
  auto s = makeSim(appWorld(bar));
  EXPECT_TRUE(walkSlowly(*s, 1).empty());
  EXPECT_GE(s->world.nowMs(), kMenuWalkMs);
  EXPECT_LE(s->world.nowMs(), kMenuWalkMs + 5);
}

TEST(Menus, TargetsAndFailures) {
  json bar = barWith(json::array({item({{"AXTitle", "Save"}, {"AXMenuItemCmdChar", "s"}})}));
  json w = appWorld(bar);
  w["apps"].push_back({{"pid", 502}, {"bundleId", "org.example.Other"}, {"frontmost", false}});
  w["ax"]["502"] = {
      {"attrs", {{"AXMenuBar", barWith(json::array({item({{"AXTitle", "Other"}, {"AXMenuItemCmdChar", "o"}})}))}}}};
  w["ax"]["503"] = {{"attrs", {{"AXMenuBar", {{"error", -25204}}}}}};
  w["ax"]["504"] = {{"attrs", {{"AXMenuBar", "not an element"}}}};
  const json noBar = {{"error", "no menu bar"}};
  struct Case {
    std::string target;
    std::string firstTitle;  // "" for the error
  };
  const Case cases[] = {
      {"501", "Save"},
      {"+502", "Other"},
      {"org.example.Other", "Other"},
      {"org.not.running", "Save"},
      {"", "Save"},
      {"0", ""},
      {"-501", ""},
      {"4242", ""},
      {"503", ""},
      {"504", ""},
      {"2147483648", "Save"},  // not a 32-bit number: an unknown app id
  };
  auto s = makeSim(w);
  for (const auto& c : cases) {
    json got = menusAnswer(s->h, c.target);
    if (c.firstTitle.empty())
      EXPECT_EQ(got, noBar) << c.target;
    else
      EXPECT_EQ(got.at(0).at("title"), c.firstTitle) << c.target;
  }
  auto none = makeSim(json::object());
  EXPECT_EQ(menusAnswer(none->h, ""), noBar);
  EXPECT_EQ(menusAnswer(none->h, "org.example.Editor"), noBar);
}

}  // namespace
}  // namespace lumaric
