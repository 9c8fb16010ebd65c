// The GNOME backend's readings of mutter's and our extension's answers, and
// the tile comparison that stands in for damage, without a compositor.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gnome/gnome_displays.h"
#include "platform/gnome/pipewire_capture.h"
#include "platform/gnome/shell_windows.h"

namespace lumaric {
namespace {

Variant state(const char* text) {
  GError* e = nullptr;
  GVariant* v = g_variant_parse(nullptr, text, nullptr, nullptr, &e);
  if (!v) ADD_FAILURE() << e->message;
  return Variant(v);
}

// GetCurrentState as mutter answers it: serial, monitors, logical monitors, properties.
std::string currentState(const std::string& logical, int layoutMode) {
  return "(uint32 7, [(('DP-1', 'V', 'P', 'S'), [('2560x1440@60', 2560, 1440, 60.0, 2.0, [1.0, 2.0], "
         "{'is-current': <true>}), ('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], @a{sv} {})], @a{sv} {}), "
         "(('HDMI-1', 'V', 'P', 'S'), [('1280x1024@60', 1280, 1024, 60.0, 1.0, [1.0], {'is-current': <true>})], "
         "@a{sv} {}), "
         "(('DP-2', 'V', 'P', 'S'), [('800x600@60', 800, 600, 60.0, 1.0, [1.0], @a{sv} {})], @a{sv} {})], " +
         logical + ", {'layout-mode': <uint32 " + std::to_string(layoutMode) + ">})";
}

TEST(GnomeDisplayState, LogicalMonitorsPlacedFromThePrimaryInPoints) {
  struct Case {
    const char* what;
    std::string logical;
    int layoutMode;
    std::vector<std::pair<std::string, Rect>> want;  // primary first
  } cases[] = {
      {"logical layout: points are pixels over the scale; the primary at the origin",
       "[(1280, 0, 2.0, uint32 0, true, [('DP-1', 'V', 'P', 'S')], @a{sv} {}), "
       "(0, 0, 1.0, uint32 0, false, [('HDMI-1', 'V', 'P', 'S')], @a{sv} {})]",
       1,
       {{"DP-1", {0, 0, 1280, 720}}, {"HDMI-1", {-1280, 0, 1280, 1024}}}},
      {"physical layout: points are pixels",
       "[(0, 0, 2.0, uint32 0, true, [('DP-1', 'V', 'P', 'S')], @a{sv} {}), "
       "(2560, 100, 1.0, uint32 0, false, [('HDMI-1', 'V', 'P', 'S')], @a{sv} {})]",
       2,
       {{"DP-1", {0, 0, 2560, 1440}}, {"HDMI-1", {2560, 100, 1280, 1024}}}},
      {"no primary: the first; a monitor without a current mode is not lit",
       "[(0, 0, 1.0, uint32 0, false, [('HDMI-1', 'V', 'P', 'S')], @a{sv} {}), "
       "(1280, 0, 1.0, uint32 0, false, [('DP-2', 'V', 'P', 'S')], @a{sv} {})]",
       2,
       {{"HDMI-1", {0, 0, 1280, 1024}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Variant v = state(currentState(c.logical, c.layoutMode).c_str());
    auto ms = parseDisplayState(v.get());
    ASSERT_EQ(ms.size(), c.want.size());
    for (size_t i = 0; i < ms.size(); ++i) {
      EXPECT_EQ(ms[i].connector, c.want[i].first);
      EXPECT_EQ(ms[i].bounds, c.want[i].second);
      EXPECT_EQ(ms[i].id, connectorId(c.want[i].first));
    }
  }
  Variant v = state(currentState(
      "[(0, 0, 2.0, uint32 0, true, [('DP-1', 'V', 'P', 'S')], @a{sv} {})]", 1).c_str());
  auto ms = parseDisplayState(v.get());
  ASSERT_EQ(ms.size(), 1u);
  // Every mode of the monitor, the current one among them, in points of the monitor's scale.
  ASSERT_EQ(ms[0].modes.size(), 2u);
  EXPECT_EQ(ms[0].modes[1], (DisplayMode{2, 960, 540, 1920, 1080, true}));
  EXPECT_EQ(ms[0].current, (DisplayMode{1, 1280, 720, 2560, 1440, true}));
  EXPECT_NE(connectorId("DP-1"), connectorId("DP-2"));
  EXPECT_TRUE(parseDisplayState(state("(uint32 1, 'unexpected')").get()).empty());
}

TEST(GnomeShellWindows, ReadsTheExtensionsList) {
  auto ws = parseShellWindows(R"([
    {"number": 7, "id": "3801843543", "pid": 42, "title": "Mail", "appId": "org.gnome.Evolution.desktop",
     "appName": "Evolution", "wmClass": "evolution", "gtkAppId": "org.gnome.Evolution",
     "frame": [60, 39, 300, 237], "buffer": [34, 16, 352, 289], "minimized": false, "shown": true,
     "layer": 0, "focused": true, "clientDecorated": true},
    {"number": 8, "id": "12", "pid": 0, "title": "", "appId": "window:8", "frame": [0, 0, 10, 10],
     "minimized": true, "shown": false, "layer": -1},
    {"id": "13", "title": "no number"},
    "not a window"
  ])");
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].number, 7u);
  EXPECT_EQ(ws[0].id, 3801843543u);
  EXPECT_EQ(ws[0].pid, 42);
  EXPECT_EQ(ws[0].frame, (Rect{60, 39, 300, 237}));
  EXPECT_EQ(ws[0].buffer, (Rect{34, 16, 352, 289}));
  EXPECT_TRUE(ws[0].focused && ws[0].shown && ws[0].clientDecorated && !ws[0].minimized);
  // The shell's name for a window of no known application is no application id;
  // a pid of 0 is no pid.
  EXPECT_EQ(ws[1].appId, "");
  EXPECT_FALSE(ws[1].pid.has_value());
  EXPECT_TRUE(ws[1].minimized && !ws[1].shown);
  WindowInfo desk = windowInfoOf(ws[1]), mail = windowInfoOf(ws[0]);
  EXPECT_LT(*desk.layer, 0);
  EXPECT_EQ(mail.layer, 0);
  EXPECT_EQ(mail.onScreen, true);
  EXPECT_EQ(mail.number, 7);
  EXPECT_EQ(mail.name, "Mail");
  EXPECT_TRUE(parseShellWindows("{").empty());
  EXPECT_TRUE(parseShellWindows("{}").empty());
}

TEST(GnomeTiles, ChangedTilesAreFoundAndCopied) {
  const int w = 150, h = 70, stride = w * 4;  // tiles of 64: three columns, two rows, partial at the edges
  std::vector<uint8_t> now(size_t(stride) * h, 10), kept = now;
  EXPECT_TRUE(compareTiles(now.data(), stride, kept.data(), stride, w, h).empty()) << "a still picture";
  auto poke = [&](int x, int y) { now[size_t(y) * stride + size_t(x) * 4 + 1] ^= 0xff; };
  struct Case {
    std::vector<std::pair<int, int>> pixels;
    std::vector<PixelRect> want;
  } cases[] = {
      {{{0, 0}}, {{0, 0, 64, 64}}},
      {{{149, 69}}, {{128, 64, 22, 6}}},                    // the corner tile, cut by the edges
      {{{63, 10}, {64, 10}}, {{0, 0, 128, 64}}},            // neighbours in a row come as one
      {{{5, 5}, {140, 5}}, {{0, 0, 64, 64}, {128, 0, 22, 64}}},  // apart: two
      {{{70, 5}, {70, 66}}, {{64, 0, 64, 64}, {64, 64, 64, 6}}},
  };
  for (const auto& c : cases) {
    for (auto [x, y] : c.pixels) poke(x, y);
    EXPECT_EQ(compareTiles(now.data(), stride, kept.data(), stride, w, h), c.want);
    // The kept copy has taken the change: the same picture again is no news.
    EXPECT_EQ(kept, now);
    EXPECT_TRUE(compareTiles(now.data(), stride, kept.data(), stride, w, h).empty());
  }
  // A source with a wider stride than the kept copy.
  std::vector<uint8_t> wide(size_t(stride + 32) * h, 10);
  std::vector<uint8_t> packed(size_t(stride) * h, 10);
  wide[size_t(40) * (stride + 32) + 100 * 4] = 99;
  EXPECT_EQ(compareTiles(wide.data(), stride + 32, packed.data(), stride, w, h),
            (std::vector<PixelRect>{{64, 0, 64, 64}}));
  EXPECT_EQ(packed[size_t(40) * stride + 100 * 4], 99);
}

}  // namespace
}  // namespace lumaric
