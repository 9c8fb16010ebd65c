// focusinfo's entries and point lines, the "@front" report and appicon's
// size and answers, on the simulated desktop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "inspect/app_icon.h"
#include "inspect/focus_info.h"
#include "inspect/front_report.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

// A field inside a group inside a window inside the application; the field is
// focused. `field` adds to or replaces the field's attributes.
json focusWorld(json field = json::object()) {
  json f = {{"AXRole", "AXTextField"},
            {"AXRoleDescription", "text field"},
            {"AXNumberOfCharacters", 5},
            {"AXInsertionPointLineNumber", 0},
            {"AXFocused", true},
            {"AXParent", {{"ref", "group"}}},
            {"AXPosition", {{"point", {10, 10}}}},
            {"AXSize", {{"size", {100, 20}}}}};
  f.update(field);
  json group = {{"id", "group"},
                {"attrs",
                 {{"AXRole", "AXGroup"},
                  {"AXSelectedText", ""},
                  {"AXEditableAncestor", {{"ref", "group"}}},
                  {"AXTextInputMarkedRange", 0},
                  {"AXParent", {{"ref", "win"}}},
                  {"AXPosition", {{"point", {0, 0}}}},
                  {"AXSize", {{"size", {300, 200}}}},
                  {"AXChildren", {{{"id", "field"}, {"attrs", f}, {"settable", {"AXValue"}}}}}}}};
  json win = {{"id", "win"},
              {"attrs", {{"AXRole", "AXWindow"}, {"AXParent", {{"ref", "app"}}}, {"AXChildren", {group}}}}};
  json app = {
      {"id", "app"},
      {"attrs", {{"AXRole", "AXApplication"}, {"AXFocusedUIElement", {{"ref", "field"}}}, {"AXChildren", {win}}}}};
  return {{"apps", json::array({{{"pid", 501}, {"name", "Editor"}, {"frontmost", true}}})}, {"ax", {{"501", app}}}};
}

std::vector<std::string> notes;
auto keepNote = [](const std::string& line) { notes.push_back(line); };

TEST(FocusInfo, EntriesOfTheFocusedElementAndItsAncestors) {
  auto s = makeSim(focusWorld());
  notes.clear();
  json got = focusEntries(s->h, 501, keepNote);
  ASSERT_EQ(notes, std::vector<std::string>{"app focus: true, system focus: false"});
  ASSERT_EQ(got.size(), 4u);  // field, group, window, application
  EXPECT_EQ(got[0]["role"], "AXTextField");
  EXPECT_EQ(got[0]["desc"], "text field");
  EXPECT_EQ(got[0]["valueSet"], true);
  EXPECT_EQ(got[0]["insertion"], true);
  EXPECT_EQ(got[0]["chars"], 5);
  EXPECT_EQ(got[0]["attrs"].size(), 8u);  // every name
  EXPECT_NE(std::find(got[0]["attrs"].begin(), got[0]["attrs"].end(), "AXRole"), got[0]["attrs"].end());
  // An ancestor lists only the names about editing, text and selection.
  EXPECT_EQ(got[1]["attrs"], json({"AXEditableAncestor", "AXSelectedText", "AXTextInputMarkedRange"}));
  EXPECT_EQ(got[1], json({{"role", "AXGroup"},
                          {"sub", ""},
                          {"desc", ""},
                          {"valueSet", false},
                          {"attrs", got[1]["attrs"]},
                          {"insertion", false},
                          {"chars", -1},
                          {"dom", ""}}));
}

TEST(FocusInfo, DomClassesCharactersAndFocusedNames) {
  struct Case {
    json field;
    std::string key;
    json want;
  };
  const Case cases[] = {
      {{{"AXDOMClassList", {"a", "b", "c", "d", "e", "f"}}}, "dom", "a b c d"},
      {{{"AXDOMClassList", {"only"}}}, "dom", "only"},
      {{{"AXDOMClassList", {"a", 2}}}, "dom", ""},
      {{{"AXDOMClassList", "a b"}}, "dom", ""},
      {{{"AXNumberOfCharacters", nullptr}}, "chars", -1},
      {{{"AXNumberOfCharacters", "5"}}, "chars", -1},
      {{{"AXNumberOfCharacters", 12.0}}, "chars", 12},
      {{{"AXInsertionPointLineNumber", {{"error", -25205}}}}, "insertion", false},
  };
  for (const auto& c : cases) {
    auto s = makeSim(focusWorld(c.field));
    json got = focusEntries(s->h, 501, [](const std::string&) {});
    EXPECT_EQ(got.at(0).at(c.key), c.want) << c.field.dump();
  }
}

TEST(FocusInfo, TheDesktopsFocusStandsInAndNothingFocusedGivesNoEntries) {
  json w = focusWorld();
  w["ax"]["501"]["attrs"].erase("AXFocusedUIElement");
  w["systemFocus"] = {{"pid", 501}, {"id", "group"}};
  auto s = makeSim(w);
  notes.clear();
  json got = focusEntries(s->h, 501, keepNote);
  EXPECT_EQ(notes.at(0), "app focus: false, system focus: true");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["role"], "AXGroup");
  EXPECT_EQ(got[0]["attrs"].size(), 8u);  // the first entry lists every name

  w["systemFocus"] = nullptr;
  auto none = makeSim(w);
  notes.clear();
  EXPECT_EQ(focusEntries(none->h, 501, keepNote), json::array());
  EXPECT_EQ(notes.at(0), "app focus: false, system focus: false");
  // A process without a tree, and no accessibility at all.
  notes.clear();
  EXPECT_EQ(focusEntries(none->h, 4242, keepNote), json::array());
  w = focusWorld();
  w["permissions"] = {{"ax", false}};
  auto denied = makeSim(w);
  EXPECT_EQ(focusEntries(denied->h, 501, keepNote), json::array());
  EXPECT_EQ(notes.back(), "app focus: false, system focus: false");
}

TEST(FocusInfo, ChainsThatLoopStopAtTheirLimits) {
  // The field's parent is the field itself.
  auto s = makeSim(focusWorld({{"AXParent", {{"ref", "field"}}}}));
  json got = focusEntries(s->h, 501, [](const std::string&) {});
  ASSERT_EQ(got.size(), size_t(kFocusEntries));
  EXPECT_EQ(got[4]["attrs"], json({"AXFocused"}));  // filtered as an ancestor, though the same element
  json lines = pointLines(s->h, 501, 20, 15);
  EXPECT_EQ(lines.size(), size_t(kPointLines));
}

TEST(FocusInfo, PointLinesOfTheElementUnderThePointAndItsAncestors) {
  auto s = makeSim(focusWorld());
  EXPECT_EQ(pointLines(s->h, 501, 20, 15), json({"AXTextField  settable=true editable=false focused=true",
                                                 "AXGroup  settable=false editable=true focused=false",
                                                 "AXWindow  settable=false editable=false focused=false",
                                                 "AXApplication  settable=false editable=false focused=false"}));
  EXPECT_EQ(pointLines(s->h, 501, 250, 150).at(0), "AXGroup  settable=false editable=true focused=false");
  const double nowhere[][2] = {{5000, 5000}, {NAN, 1}, {1e300, -1e300}, {INFINITY, 0}};
  for (auto& p : nowhere) EXPECT_EQ(pointLines(s->h, 501, p[0], p[1]), json::array()) << p[0];
  EXPECT_EQ(pointLines(s->h, 4242, 20, 15), json::array());
}

TEST(FrontReport, PayloadsAreJsonForAnyNameWithQuotesLeftOut) {
  struct Case {
    std::optional<RunningApp> app;
    std::string want;
  };
  const Case cases[] = {
      {RunningApp{1, "org.gnome.TextEditor", "Text Editor"},
       R"({"bundle":"org.gnome.TextEditor","name":"Text Editor"})"},
      {RunningApp{1, std::nullopt, std::nullopt}, R"({"bundle":"","name":""})"},
      {std::nullopt, R"({"bundle":"","name":""})"},
      {RunningApp{1, "a\"b", "say \"hi\""}, R"({"bundle":"a\"b","name":"say hi"})"},
      {RunningApp{1, "x", "back\\slash\ttab\nline\x01"}, R"({"bundle":"x","name":"back\\slash\ttab\nline\u0001"})"},
      {RunningApp{1, "x", "\xff"}, "{\"bundle\":\"x\",\"name\":\"\xEF\xBF\xBD\"}"},
      {RunningApp{1, "x", "\xe6\x96\x87\xe5\xad\x97"}, "{\"bundle\":\"x\",\"name\":\"\xe6\x96\x87\xe5\xad\x97\"}"},
  };
  for (const auto& c : cases) {
    std::string got = frontPayload(c.app);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(json::accept(got)) << got;
  }
}

TEST(FrontReport, WritesOncePerChangeAndFollowsTheStreamedAppWhileItRuns) {
  json apps = json::array({{{"pid", 501}, {"bundleId", "org.example.A"}, {"name", "A"}, {"frontmost", true}},
                           {{"pid", 502}, {"bundleId", "org.example.B"}, {"name", "B"}, {"frontmost", false}}});
  auto s = makeSim({{"apps", apps}});
  FrontReport front(std::nullopt), streamed(502);
  EXPECT_EQ(front.check(s->h.os.workspace), R"(@front {"bundle":"org.example.A","name":"A"})");
  EXPECT_EQ(front.check(s->h.os.workspace), std::nullopt);
  EXPECT_EQ(streamed.check(s->h.os.workspace), R"(@front {"bundle":"org.example.B","name":"B"})");
  s->h.os.workspace.activate(502, false);
  EXPECT_EQ(front.check(s->h.os.workspace), R"(@front {"bundle":"org.example.B","name":"B"})");
  EXPECT_EQ(streamed.check(s->h.os.workspace), std::nullopt);
  // The streamed application ends: the front one (now A again) from then on.
  s->h.os.workspace.activate(501, false);
  {
    std::lock_guard<std::recursive_mutex> lock(s->world.mu);
    s->world.apps.pop_back();
  }
  EXPECT_EQ(streamed.check(s->h.os.workspace), R"(@front {"bundle":"org.example.A","name":"A"})");
  {
    std::lock_guard<std::recursive_mutex> lock(s->world.mu);
    s->world.apps.clear();
  }
  EXPECT_EQ(front.check(s->h.os.workspace), R"(@front {"bundle":"","name":""})");
}

TEST(AppIcon, SizesAndAnswers) {
  const std::pair<std::optional<std::string>, int> sizes[] = {
      {std::nullopt, 96}, {"abc", 96}, {"48", 48},  {"47.9", 47},  {"+32", 32},    {"0", 96},    {"0.5", 96},
      {"-5", 96},         {"nan", 96}, {"inf", 96}, {"1e308", 96}, {"4096", 4096}, {"4097", 96}, {" 48", 96},
  };
  for (auto& [text, want] : sizes) EXPECT_EQ(iconSize(text), want) << text.value_or("(none)");

  json apps = json::array({{{"pid", 501}, {"bundleId", "org.example.A"}, {"frontmost", true}}});
  auto s = makeSim({{"apps", apps}});
  std::string path = ::testing::TempDir() + "/appicon-test.png";
  { std::ofstream(path) << "an older, longer file that is replaced whole"; }
  EXPECT_EQ(appIcon(s->h, "org.example.A", path, 64), json({{"ok", true}}));
  std::stringstream written;
  written << std::ifstream(path).rdbuf();
  EXPECT_EQ(written.str(), "sim icon 64 /sim/applications/org.example.A.desktop");
  EXPECT_EQ(appIcon(s->h, "org.example.Missing", path, 64), json({{"error", "no such app"}}));
  // A file that cannot be written is not reported.
  EXPECT_EQ(appIcon(s->h, "org.example.A", "/nonexistent-dir/x.png", 64), json({{"ok", true}}));
}

}  // namespace
}  // namespace lumaric
