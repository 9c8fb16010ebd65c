// The window list: the size and type filters, truncation, owner lookups.
#include <gtest/gtest.h>

#include "inspect/window_list.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

std::vector<int64_t> ids(const json& list) {
  std::vector<int64_t> out;
  for (auto& e : list) out.push_back(e["id"].get<int64_t>());
  return out;
}

TEST(ListWindows, FiltersAndTruncatesTheDesktopFixture) {
  auto s = makeSim(simtest::loadFixture("world-desktop.json"));
  json list = listWindows(s->h, true);
  // 90 is 24 high, 43 is 79 wide, 44 is 60 high (kept), 46 is off screen, 47-49 have members of the wrong type.
  EXPECT_EQ(ids(list), (std::vector<int64_t>{91, 42, 44, 45}));
  const json& w = list[1];
  EXPECT_EQ(w, (json{{"id", 42},
                     {"owner", "Text Editor"},
                     {"name", "notes.txt"},
                     {"layer", 0},
                     {"pid", 501},
                     {"bundle", "org.gnome.TextEditor"},
                     {"x", 100},
                     {"y", 80},
                     {"w", 800},
                     {"h", 600}}));
  EXPECT_EQ(list[2]["name"], "");    // no title
  EXPECT_EQ(list[3]["bundle"], "");  // its process has exited
  EXPECT_EQ(list[0]["bundle"], "");  // a running application without a bundle id
}

TEST(ListWindows, SizeThresholdsAndMissingMembers) {
  auto win = [](json bounds) { return json{{"number", 1}, {"layer", 0}, {"bounds", bounds}}; };
  struct Case {
    json bounds;
    bool listed;
  };
  const Case cases[] = {
      {{{"X", 0}, {"Y", 0}, {"Width", 80}, {"Height", 60}}, true},
      {{{"X", 0}, {"Y", 0}, {"Width", 79.99}, {"Height", 60}}, false},
      {{{"X", 0}, {"Y", 0}, {"Width", 80}, {"Height", 59.9}}, false},
      {{{"Width", 100}, {"Height", 100}}, true},  // missing origin reads as 0
      {{{"X", 5}, {"Y", 5}}, false},              // missing size reads as 0
      {json::array({0, 0, 100, 100}), false},     // not a dictionary
      {{{"X", 0}, {"Y", 0}, {"Width", 100}, {"Height", true}}, false},
  };
  for (const auto& c : cases) {
    auto s = makeSim({{"windows", json::array({win(c.bounds)})}});
    json list = listWindows(s->h, true);
    EXPECT_EQ(list.size(), c.listed ? 1u : 0u) << c.bounds.dump();
    if (c.listed && !list.empty()) {
      EXPECT_EQ(list[0]["owner"], "");
      EXPECT_EQ(list[0]["pid"], 0);
    }
  }
}

TEST(ListWindows, IntegralRealsCountAsIntegers) {
  auto s =
      makeSim({{"windows", json::array({
                               json{{"number", 7.0}, {"layer", 0.0}, {"bounds", {{"Width", 100}, {"Height", 100}}}},
                               json{{"number", 7.5}, {"layer", 0}, {"bounds", {{"Width", 100}, {"Height", 100}}}},
                           })}});
  json list = listWindows(s->h, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]["id"].is_number_integer());
  EXPECT_EQ(list[0]["id"], 7);
}

TEST(ListWindows, ListsOfTheWrongShapeGiveNothing) {
  for (json raw :
       {json("nope"), json::object(), json::array({1, 2}),
        json::array({json{{"number", 1}, {"layer", 0}, {"bounds", {{"Width", 100}, {"Height", 100}}}}, 5})}) {
    auto s = makeSim({{"windowList", raw}});
    EXPECT_EQ(listWindows(s->h, true), json::array()) << raw.dump();
  }
}

}  // namespace
}  // namespace lumaric
