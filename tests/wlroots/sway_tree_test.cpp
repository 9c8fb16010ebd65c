// sway's IPC answers as the wlroots backend reads them: the views of a tree
// front to back with their frames, and the modes of an output.
#include <gtest/gtest.h>

#include "platform/wlroots/sway_modes.h"
#include "platform/wlroots/sway_windows.h"

namespace lumaric {
namespace {

using nlohmann::json;

json rect(int x, int y, int w, int h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A view as get_tree gives it: title bar of `title` pixels above `r`, 2-pixel borders.
json view(int id, int pid, json r, bool visible, int title = 0, bool focused = false) {
  int w = r["width"], h = r["height"];
  return {{"id", id},
          {"type", "con"},
          {"pid", pid},
          {"app_id", "app." + std::to_string(id)},
          {"name", "view " + std::to_string(id)},
          {"rect", r},
          {"window_rect", rect(2, 0, w - 4, h - 2)},
          {"deco_rect", rect(0, 0, w, title)},
          {"visible", visible},
          {"focused", focused},
          {"fullscreen_mode", 0},
          {"nodes", json::array()},
          {"floating_nodes", json::array()}};
}

json container(int id, const char* type, json nodes, json floating, std::vector<int> focus, const char* name = "") {
  return {{"id", id},
          {"type", type},
          {"name", name},
          {"nodes", nodes},
          {"focus", focus},
          {"floating_nodes", floating},
          {"rect", rect(0, 0, 1280, 720)}};
}

std::vector<int64_t> ids(const std::vector<SwayView>& vs) {
  std::vector<int64_t> out;
  for (const auto& v : vs) out.push_back(v.id);
  return out;
}

TEST(SwayTree, ViewsFrontToBack) {
  // Workspace 1 (shown): tiled 10 and 11 (11 focused last), floating 20 under 21.
  // Workspace 2 (hidden): tiled 30. The scratchpad: 40.
  // (json::array throughout: a braced list of one json value is a copy of it
  // on some compilers, an array on others.)
  json ws1 =
      container(4, "workspace",
                json::array({view(10, 100, rect(0, 0, 640, 720), true), view(11, 101, rect(640, 0, 640, 720), true)}),
                json::array({view(20, 102, rect(100, 127, 300, 202), true, 27),
                             view(21, 103, rect(200, 227, 300, 202), true, 27, true)}),
                {21, 11, 20, 10}, "1");
  json ws2 =
      container(5, "workspace", json::array({view(30, 104, rect(0, 0, 1280, 720), false)}), json::array(), {30}, "2");
  json out = container(3, "output", json::array({ws2, ws1}), json::array(), {4, 5}, "HEADLESS-1");
  json scratchWs = container(2147483646, "workspace", json::array(),
                             json::array({view(40, 105, rect(0, 0, 400, 300), false, 27)}), {40}, "__i3_scratch");
  json scratch = container(2147483647, "output", json::array({scratchWs}), json::array(), {2147483646}, "__i3");
  json tree = container(1, "root", json::array({scratch, out}), json::array(), {3, 2147483647}, "root");

  std::vector<SwayView> vs = swayViews(tree);
  ASSERT_EQ(ids(vs), (std::vector<int64_t>{21, 20, 11, 10, 30, 40}));
  const SwayView& top = vs[0];
  EXPECT_TRUE(top.floating && top.visible && top.focused);
  // The frame holds the title bar above sway's rectangle; the client area the borders leave.
  EXPECT_EQ(top.frame, (Rect{200, 200, 300, 229}));
  EXPECT_EQ(top.content, (Rect{202, 227, 296, 200}));
  EXPECT_EQ(top.pid, 103);
  EXPECT_EQ(top.appId, "app.21");
  EXPECT_FALSE(vs[4].visible);
  EXPECT_FALSE(vs[5].visible);
}

TEST(SwayTree, AFullscreenViewComesFirstOnItsWorkspace) {
  json a = view(10, 100, rect(0, 0, 640, 720), true), b = view(11, 101, rect(0, 0, 1280, 720), true);
  b["fullscreen_mode"] = 1;
  json ws = container(4, "workspace", json::array({a, b}),
                      json::array({view(20, 102, rect(100, 127, 300, 202), true, 27)}), {10, 11, 20}, "1");
  json tree =
      container(1, "root", json::array({container(3, "output", json::array({ws}), json::array(), {4}, "HEADLESS-1")}),
                json::array(), {3}, "root");
  EXPECT_EQ(ids(swayViews(tree)), (std::vector<int64_t>{11, 20, 10}));
}

TEST(SwayModes, ListedModesElseCommonSizesOfTheAspect) {
  auto sizes = [](const std::vector<DisplayMode>& ms) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& m : ms) out.push_back({m.pixelWidth, m.pixelHeight});
    return out;
  };
  using Sizes = std::vector<std::pair<int64_t, int64_t>>;
  json listed = {{"modes",
                  {{{"width", 1920}, {"height", 1080}, {"refresh", 60000}},
                   {{"width", 1920}, {"height", 1080}, {"refresh", 60000}},
                   {{"width", 1280}, {"height", 1024}, {"refresh", 75025}}}},
                 {"current_mode", {{"width", 1920}, {"height", 1080}, {"refresh", 60000}}}};
  EXPECT_EQ(sizes(swayOutputModes(listed, 1)), (Sizes{{1920, 1080}, {1280, 1024}}));
  json headless = {{"modes", json::array()}, {"current_mode", {{"width", 1280}, {"height", 720}, {"refresh", 60000}}}};
  EXPECT_EQ(sizes(swayOutputModes(headless, 1)), (Sizes{{1280, 720}, {960, 540}}));
  // An odd size is offered first, then the common ones of its aspect below it.
  json odd = {{"modes", json::array()}, {"current_mode", {{"width", 1700}, {"height", 956}, {"refresh", 60000}}}};
  EXPECT_EQ(sizes(swayOutputModes(odd, 1)), (Sizes{{1700, 956}, {1600, 900}, {1366, 768}, {1280, 720}, {960, 540}}));
  // Once stepped down, the mode it had before stays on offer.
  json stepped = {{"modes", json::array()}, {"current_mode", {{"width", 960}, {"height", 540}, {"refresh", 60000}}}};
  EXPECT_EQ(sizes(swayOutputModes(stepped, 1, WaylandMode{1920, 1080, 60000, false})),
            (Sizes{{1920, 1080}, {1600, 900}, {1366, 768}, {1280, 720}, {960, 540}}));
  // Points are pixels over the output's scale; the refresh rate keeps modes apart.
  auto scaled = swayOutputModes(headless, 2);
  ASSERT_FALSE(scaled.empty());
  EXPECT_EQ(scaled[0].width, 640);
  EXPECT_NE(swayOutputModes(listed, 1)[0].id, swayOutputModes(listed, 1)[1].id);
}

}  // namespace
}  // namespace lumaric
