// "open-submit" on the simulated desktop: the answers, what is opened,
// activated and pressed, and when (virtual time).
#include <gtest/gtest.h>

#include "input/open_submit.h"
#include "sim_fixture.h"

namespace lumaric {
namespace {

using nlohmann::json;
using simtest::makeSim;

json app(int pid, json bundle, bool front = false) {
  json a = {{"pid", pid}, {"frontmost", front}};
  if (!bundle.is_null()) a["bundleId"] = bundle;
  return a;
}

const std::string kUrl = "lumarictest://submit?q=1";

TEST(OpenSubmit, DelayArgument) {
  struct Case {
    std::optional<std::string> text;
    uint32_t us;
  };
  const Case cases[] = {
      {std::nullopt, 1500000},
      {"0.2", 200000},
      {"abc", 1500000},
      {"", 1500000},
      {"2", 2000000},
      {"+2", 2000000},
      {"1.5e-1", 150000},
      {"0", 0},
      {"0.0000001", 0},
      {"-1", 0},
      {"-0", 0},
      {"-inf", 0},
      {"nan", 1500000},
      {"NaN", 1500000},
      {" 1", 1500000},
      {"1 ", 1500000},
      {"1s", 1500000},
      {"1,5", 1500000},
      {"4294.967295", 4294967295u},
      {"4294.967296", 4294967295u},
      {"1e300", 4294967295u},
      {"1e999", 4294967295u},
      {"inf", 4294967295u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openWaitMicroseconds(c.text), c.us) << (c.text ? "\"" + *c.text + "\"" : "absent");
}

TEST(OpenSubmit, BundleIdList) {
  struct Case {
    std::string list;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {",alpha,,beta,", {"alpha", "beta"}},    {"alpha", {"alpha"}}, {"", {}}, {",,,", {}},
      {" alpha , beta", {" alpha ", " beta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitBundleIds(c.list), c.ids) << c.list;
}

// What the run did, in order, with virtual times.
std::vector<std::string> trace(simtest::SimHelper& s) {
  std::vector<std::string> out;
  for (auto& e : s.world.log()) {
    std::string t = "@" + std::to_string(e["t"].get<int64_t>());
    if (e["what"] == "openURL")
      out.push_back("open " + e["url"].get<std::string>() + t);
    else if (e["what"] == "activate")
      out.push_back("activate " + std::to_string(e["pid"].get<int>()) + (e["allWindows"] ? " all" : "") + t);
    else if (e["what"] == "event")
      out.push_back(e["type"].get<std::string>() + " " + e["key"].get<std::string>() + t);
  }
  return out;
}

TEST(OpenSubmit, Answers) {
  json running = json::array({app(700, "org.example.Other", true), app(701, "org.example.Chat")});
  struct Case {
    const char* label;
    json world;
    std::string ids;
    std::optional<std::string> delay;
    json answer;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"success after the default wait",
       {{"apps", running}},
       "org.example.Chat",
       std::nullopt,
       {{"ok", true}, {"front", "org.example.Chat"}},
       {"open " + kUrl + "@0", "activate 701@1500", "keyDown Enter@1900", "keyUp Enter@1900"}},
      {"a delay of 0.2 s",
       {{"apps", running}},
       ",org.example.Chat,",
       "0.2",
       {{"ok", true}, {"front", "org.example.Chat"}},
       {"open " + kUrl + "@0", "activate 701@200", "keyDown Enter@600", "keyUp Enter@600"}},
      {"a delay that is not a number",
       {{"apps", running}},
       "org.example.Chat",
       "abc",
       {{"ok", true}, {"front", "org.example.Chat"}},
       {"open " + kUrl + "@0", "activate 701@1500", "keyDown Enter@1900", "keyUp Enter@1900"}},
      {"a negative delay",
       {{"apps", running}},
       "org.example.Chat",
       "-3",
       {{"ok", true}, {"front", "org.example.Chat"}},
       {"open " + kUrl + "@0", "activate 701@0", "keyDown Enter@400", "keyUp Enter@400"}},
      {"accessibility not granted",
       {{"apps", running}, {"permissions", {{"ax", false}}}, {"locked", true}},
       "org.example.Chat",
       std::nullopt,
       {{"ok", false}, {"error", "Mac 还没授予「辅助功能」权限"}},
       {}},
      {"screen locked",
       {{"apps", running}, {"locked", true}},
       "org.example.Chat",
       std::nullopt,
       {{"ok", false}, {"error", "Mac 锁屏中"}},
       {}},
      {"no listed application running: opened all the same",
       {{"apps", running}},
       "org.example.Mail,",
       "0.1",
       {{"ok", false}, {"error", "app not running"}},
       {"open " + kUrl + "@0"}},
      {"an empty list matches no application without an id",
       {{"apps", json::array({app(702, nullptr, true)})}},
       ",,",
       "0",
       {{"ok", false}, {"error", "app not running"}},
       {"open " + kUrl + "@0"}},
  };
  for (const auto& c : cases) {
    auto s = makeSim(c.world);
    EXPECT_EQ(openSubmit(s->h, kUrl, c.ids, c.delay), c.answer) << c.label;
    EXPECT_EQ(trace(*s), c.trace) << c.label;
  }
}

TEST(OpenSubmit, SomeoneElseInFront) {
  // The activated application is pushed back 100 ms after activation by
  // another one: with an id, without one, or by a second listed application.
  struct Case {
    const char* label;
    json intruder;
    std::string ids;
    json answer;
    bool enter;
  };
  const Case cases[] = {
      {"an application without an id",
       app(703, nullptr),
       "org.example.Chat",
       {{"ok", false}, {"error", "没能把 app 切到前台（当前：）"}},
       false},
      {"an unlisted application",
       app(703, "org.example.Intruder"),
       "org.example.Chat",
       {{"ok", false}, {"error", "没能把 app 切到前台（当前：org.example.Intruder）"}},
       false},
      {"the other listed application",
       app(703, "org.example.Mail"),
       "org.example.Mail,org.example.Chat",
       {{"ok", true}, {"front", "org.example.Mail"}},
       true},
  };
  for (const auto& c : cases) {
    json intruder = c.intruder;
    intruder["frontmost"] = true;
    json world = {
        {"apps", json::array({app(701, "org.example.Chat", true), json(c.intruder)})},
        {"timeline", json::array({{{"at", 600}, {"apps", json::array({app(701, "org.example.Chat"), intruder})}}})}};
    auto s = makeSim(world);
    EXPECT_EQ(openSubmit(s->h, kUrl, c.ids, "0.5"), c.answer) << c.label;
    std::vector<std::string> expected = {"open " + kUrl + "@0", "activate 701@500"};
    if (c.enter) expected.insert(expected.end(), {"keyDown Enter@900", "keyUp Enter@900"});
    EXPECT_EQ(trace(*s), expected) << c.label;
  }
}

TEST(OpenSubmit, NoFrontmostApplicationAfterActivating) {
  // Activation does not take (the list changes under it) and nothing is in front.
  json world = {{"apps", json::array({app(701, "org.example.Chat")})},
                {"timeline", json::array({{{"at", 1}, {"apps", json::array({app(701, "org.example.Chat")})}}})}};
  auto s = makeSim(world);
  EXPECT_EQ(openSubmit(s->h, kUrl, "org.example.Chat", "0"),
            (json{{"ok", false}, {"error", "没能把 app 切到前台（当前：）"}}));
}

}  // namespace
}  // namespace lumaric
