// The text injector on the simulated pasteboard. Its collection and restore
// delays run on real timers, so these tests wait for them (lower bounds only).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "input/keys.h"
#include "input/text_injector.h"
#include "input_sim.h"

namespace lumaric {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

const json kBefore = json::parse(R"([
  [["text/plain;charset=utf-8", "old text"], ["text/html", "<b>old</b>"]],
  [["image/png", "PNGDATA"]]
])");

struct Injector {
  explicit Injector(json pasteboard = kBefore) : sim(json{{"pasteboard", pasteboard}}) {
    text = TextInjector::create(sim.os(), sim.src(), queues);
  }

  std::vector<json> what(const std::string& w) { return sim.logged(w); }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (auto& e : sim.world.log()) {
      std::string k = e["what"];
      if (k == "event") k += " " + e["type"].get<std::string>() + " " + e.value("key", "");
      out.push_back(k);
    }
    return out;
  }
  // Waits (up to 5 s) until the log has an entry with this "what" and these fields.
  bool waitFor(const std::string& w, const json& fields = json::object(), int64_t* msWaited = nullptr,
               Clock::time_point from = Clock::now()) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      for (auto& e : sim.logged(w)) {
        bool all = true;
        for (auto& [k, v] : fields.items()) all = all && e.contains(k) && e[k] == v;
        if (all) {
          if (msWaited) *msWaited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  json pasteboard() {
    std::lock_guard g(sim.world.mu);
    return sim.world.pasteboard;
  }

  Dispatch queues;  // before the injector, so its timers go first
  inputtest::InputSim sim;
  std::shared_ptr<TextInjector> text;
};

const json kPasted = json::parse(R"([[["text/plain;charset=utf-8", "x"], ["org.nspasteboard.TransientType", ""]]])");

TEST(TextInjector, TextWithinTheCollectionDelayIsOnePaste) {
  Injector in;
  auto start = Clock::now();
  in.text->add("a");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  in.text->add("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  in.text->add("c");
  int64_t waited = 0;
  ASSERT_TRUE(in.waitFor("event", {{"type", "keyUp"}, {"key", "KeyV"}}, &waited, start));
  EXPECT_GE(waited, 75);  // the collection delay is 80 ms from the first text
  auto sets = in.what("pasteboardSet");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]["type"], pbtype::kString);
  EXPECT_EQ(sets[0]["value"], "abc");
  EXPECT_EQ(sets[1]["type"], pbtype::kTransient);
  EXPECT_EQ(sets[1]["value"], "");
  EXPECT_EQ(sets[1]["ok"], true);
  auto ev = in.what("event");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0]["flags"], inputtest::kShortcutFlag);
  EXPECT_EQ(ev[1]["flags"], inputtest::kShortcutFlag);
  // Order: the old contents saved and guarded, then the new contents, then the chord.
  EXPECT_EQ(in.kinds(),
            (std::vector<std::string>{"pasteboardGuard", "pasteboardClear", "pasteboardDeclare", "pasteboardSet",
                                      "pasteboardSet", "event keyDown KeyV", "event keyUp KeyV"}));
  EXPECT_EQ(in.what("pasteboardGuard")[0]["items"], kBefore);
}

TEST(TextInjector, FlushNowPastesBeforeWhatFollows) {
  Injector in;
  in.text->add("hi");
  in.text->flushNow();
  postKey(in.sim.os(), in.sim.src(), "Enter");
  auto ev = in.what("event");
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0]["key"], "KeyV");
  EXPECT_EQ(ev[2]["key"], "Enter");
  EXPECT_GE(ev[2]["t"].get<int64_t>() - ev[1]["t"].get<int64_t>(), 160);  // the settle time
  EXPECT_EQ(in.what("pasteboardSet")[0]["value"], "hi");
  // The delayed flush finds nothing left to paste.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(in.what("pasteboardSet").size(), 2u);
}

TEST(TextInjector, RestoresEveryItemAndTypeAfterTheDelay) {
  Injector in;
  in.text->add("x");
  in.text->flushNow();
  auto pasted = Clock::now();
  EXPECT_EQ(in.pasteboard(), kPasted);
  int64_t waited = 0;
  ASSERT_TRUE(in.waitFor("pasteboardGuard", {{"items", nullptr}}, &waited, pasted));
  EXPECT_GE(waited, 1100);
  EXPECT_EQ(in.pasteboard(), kBefore);
  auto writes = in.what("pasteboardWrite");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["items"], kBefore);
  auto k = in.kinds();
  ASSERT_GE(k.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()),
            (std::vector<std::string>{"pasteboardClear", "pasteboardWrite", "pasteboardGuard"}));
}

TEST(TextInjector, APasteWithinTheBurstReArmsTheRestoreOfTheFirstContents) {
  Injector in;
  in.text->add("one");
  in.text->flushNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  in.text->add("two");
  in.text->flushNow();
  auto second = Clock::now();
  int64_t waited = 0;
  ASSERT_TRUE(in.waitFor("pasteboardGuard", {{"items", nullptr}}, &waited, second));
  EXPECT_GE(waited, 1100);  // counted from the second paste, not the first
  EXPECT_EQ(in.pasteboard(), kBefore);
  auto writes = in.what("pasteboardWrite");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["items"], kBefore);
  EXPECT_EQ(in.what("pasteboardGuard").size(), 2u);  // guarded once, lifted once
}

TEST(TextInjector, AnEmptyPasteboardIsEmptyAgain) {
  Injector in(json::array());
  in.text->add("x");
  in.text->flushNow();
  ASSERT_TRUE(in.waitFor("pasteboardGuard", {{"items", nullptr}}));
  EXPECT_EQ(in.pasteboard(), json::array());
  EXPECT_TRUE(in.what("pasteboardWrite").empty());
  EXPECT_EQ(in.what("pasteboardGuard")[0]["items"], json::array());
  EXPECT_EQ(in.what("pasteboardClear").size(), 2u);
}

TEST(TextInjector, EmptyTextChangesNothing) {
  Injector in;
  in.text->add("");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  in.text->flushNow();
  EXPECT_TRUE(in.sim.world.log().empty());
  EXPECT_EQ(in.pasteboard(), kBefore);
}

TEST(TextInjector, FinishRestoresAtOnceAndPastesNothingLater) {
  Injector in;
  in.text->add("x");
  in.text->flushNow();
  auto before = Clock::now();
  in.text->finish();
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));  // not the 1.2 s delay
  EXPECT_EQ(in.pasteboard(), kBefore);
  auto k = in.kinds();
  EXPECT_EQ(std::vector<std::string>(k.end() - 4, k.end()),
            (std::vector<std::string>{"pasteboardClear", "pasteboardWrite", "pasteboardGuard", "pasteboardPersist"}));
  size_t logged = in.sim.world.log().size();
  in.text->add("late");
  in.text->flushNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(in.sim.world.log().size(), logged);
}

// A terminal in front (as the desktop identifies it) gets the text typed:
// the paste chord would reach its shell as ^V. Other applications keep the paste.
// So does a focused element whose accessible role is a terminal (a terminal
// pane inside another application).
TEST(TextInjector, ATerminalInFrontGetsTheTextTyped) {
  const json focusedTerminal = {
      {"7", {{"attrs", {{"AXFocusedUIElement", {{"id", "t"}, {"attrs", {{"AXSubrole", "AXTerminal"}}}}}}}}}};
  enum Front { TerminalApp, TerminalPane, Editor };
  for (Front front : {TerminalApp, TerminalPane, Editor}) {
    const bool terminal = front != Editor;
    json world = {{"pasteboard", kBefore},
                  {"apps", json::array({{{"pid", 7},
                                         {"bundleId", "org.gnome.Terminal"},
                                         {"frontmost", true},
                                         {"terminal", front == TerminalApp}}})}};
    if (front == TerminalPane) {
      world["ax"] = focusedTerminal;
      world["capabilities"] = {{"accessibility", true}};
    }
    Dispatch queues;
    inputtest::InputSim sim(world);
    auto text = TextInjector::create(sim.os(), sim.src(), queues);
    text->add("ls");
    text->flushNow();
    if (terminal) {
      EXPECT_EQ(sim.keyEvents(),
                (std::vector<std::string>{"down U+006C 0x0", "up U+006C 0x0", "down U+0073 0x0", "up U+0073 0x0"}));
      EXPECT_TRUE(sim.logged("pasteboardSet").empty()) << "the clipboard is left alone";
    } else {
      EXPECT_EQ(sim.keyEvents().size(), 2u) << "one paste chord";
      EXPECT_EQ(sim.logged("pasteboardSet")[0]["value"], "ls");
    }
    text->finish();
  }
}

TEST(TextInjector, FinishDropsTextNotYetPastedAndPersists) {
  Injector in;
  in.text->add("unsent");
  in.text->finish();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(in.kinds(), (std::vector<std::string>{"pasteboardPersist"}));
  EXPECT_EQ(in.pasteboard(), kBefore);
}

}  // namespace
}  // namespace lumaric
