// Command lines: parsing, defaults, bounds, and their effect on a session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "fakes.h"
#include "platform/sim/sim_platform.h"
#include "stream/commands.h"

namespace lumaric {
namespace {

template <class T>
T as(std::string_view line) {
  auto c = parseCommand(line);
  EXPECT_TRUE(c) << line;
  EXPECT_TRUE(c && std::holds_alternative<T>(*c)) << line;
  return c && std::holds_alternative<T>(*c) ? std::get<T>(*c) : T{};
}

// "clipboard": the first item's plain text, bounded at a character boundary.
TEST(Commands, ClipboardAnswer) {
  EXPECT_TRUE(std::holds_alternative<cmd::Clipboard>(*parseCommand(R"({"type":"clipboard"})")));
  using Items = std::optional<std::vector<PasteboardItem>>;
  const std::string han = "\xe6\x96\x87";  // one character of three bytes
  const std::pair<Items, nlohmann::json> cases[] = {
      {std::nullopt, {{"error", "读不到剪贴板"}}},
      {std::vector<PasteboardItem>{}, {{"text", ""}}},
      {std::vector<PasteboardItem>{{{{"image/png", "PNG"}}}, {{{"text/html", "<b>"}, {pbtype::kString, "two"}}}},
       {{"text", "two"}}},
      {std::vector<PasteboardItem>{{{{"text/plain", "a\xff"}}}}, {{"text", "a\xef\xbf\xbd"}}},
      {std::vector<PasteboardItem>{{{{"STRING", "\xe9t\xe9"}, {"UTF8_STRING", "x"}}}}, {{"text", "x"}}},
      {std::vector<PasteboardItem>{{{{"STRING", "\xe9t"}}}}, {{"text", "\xc3\xa9t"}}},
      {std::vector<PasteboardItem>{{{{pbtype::kString, "ab" + han}}}}, {{"text", "ab"}, {"truncated", true}}},
      {std::vector<PasteboardItem>{{{{pbtype::kString, "abcd"}}}}, {{"text", "abcd"}}},
  };
  for (const auto& [items, want] : cases) EXPECT_EQ(clipboardAnswer(items, 4), want) << want.dump();
}

TEST(Commands, IgnoredLines) {
  for (const char* l : {"", "[1,2]", "hello", R"({"x":1})", R"({"type":5})", "{\"type\":\"view\"", "null", "\"view\""})
    EXPECT_FALSE(parseCommand(l)) << l;
}

TEST(Commands, ViewDefaultsAndCap) {
  auto v = as<cmd::View>(R"({"type":"view"})");
  EXPECT_FALSE(v.cap);
  EXPECT_EQ(v.rect, kUnitRect);
  EXPECT_EQ(v.pw, 1600);
  EXPECT_EQ(v.ph, 1600);
  auto w = as<cmd::View>(R"({"type":"view","cap":9000,"x":"a","w":0.5,"pw":1179.0,"ph":1.5})");
  EXPECT_EQ(*w.cap, 9000);
  EXPECT_EQ(w.rect, (Rect{0, 0, 0.5, 1}));
  EXPECT_EQ(w.pw, 1179);
  EXPECT_EQ(w.ph, 1600);  // not an integer
}

TEST(Commands, Defaults) {
  EXPECT_DOUBLE_EQ(as<cmd::Quality>(R"({"type":"quality"})").q, 0.6);
  EXPECT_DOUBLE_EQ(as<cmd::Quality>(R"({"type":"quality","q":1.5})").q, 1.5);
  EXPECT_FALSE(as<cmd::Quality>(R"({"type":"quality"})").optimize);
  EXPECT_FALSE(as<cmd::Quality>(R"({"type":"quality","optimize":1})").optimize);
  EXPECT_TRUE(as<cmd::Quality>(R"({"type":"quality","optimize":true})").optimize);
  EXPECT_EQ(as<cmd::Codec>(R"({"type":"codec"})").v, "jpeg");
  EXPECT_EQ(as<cmd::Codec>(R"({"type":"codec","v":7})").v, "jpeg");
  EXPECT_FALSE(as<cmd::Flow>(R"({"type":"flow"})").pause);
  EXPECT_FALSE(as<cmd::Flow>(R"({"type":"flow","pause":1})").pause);
  EXPECT_TRUE(as<cmd::Flow>(R"({"type":"flow","pause":true})").pause);
  EXPECT_EQ(as<cmd::Scale>(R"({"type":"scale","level":2.0})").level, 2);
  EXPECT_EQ(as<cmd::Scale>(R"({"type":"scale","level":"2"})").level, 0);
  EXPECT_EQ(as<cmd::Profile>(R"({"type":"profile"})").v, H264Profile::High);
  EXPECT_EQ(as<cmd::Profile>(R"({"type":"profile","v":"constrained-high"})").v, H264Profile::ConstrainedHigh);
  EXPECT_FALSE(parseCommand(R"({"type":"profile","v":"main"})"));
  auto f = as<cmd::Fit>(R"({"type":"fit"})");
  EXPECT_EQ(f.w, 440);
  EXPECT_EQ(f.h, 800);
}

TEST(Commands, BitrateBounds) {
  EXPECT_EQ(as<cmd::Bitrate>(R"({"type":"bitrate","bps":1000})").bps, 300000);
  EXPECT_EQ(as<cmd::Bitrate>(R"({"type":"bitrate"})").bps, 3000000);
  EXPECT_EQ(as<cmd::Bitrate>(R"({"type":"bitrate","bps":99999999999999999999})").bps, 3000000);
  EXPECT_EQ(as<cmd::Bitrate>(R"({"type":"bitrate","bps":1e12})").bps, 25000000);
  EXPECT_EQ(as<cmd::Bitrate>(R"({"type":"bitrate","bps":4000000.5})").bps, 3000000);
}

TEST(Commands, FitRegionAspectAndCentre) {
  auto a = as<cmd::FitRegion>(R"({"type":"fitRegion","aspect":9})");
  EXPECT_DOUBLE_EQ(a.aspect, 1.5);
  EXPECT_DOUBLE_EQ(a.centre, 0.5);
  auto b = as<cmd::FitRegion>(R"({"type":"fitRegion","x0":0.5})");
  EXPECT_DOUBLE_EQ(b.aspect, 0.5);
  EXPECT_DOUBLE_EQ(b.centre, 0.75);
  EXPECT_DOUBLE_EQ(as<cmd::FitRegion>(R"({"type":"fitRegion","aspect":0.01})").aspect, 0.3);
}

// Everything else is an input command, parsed as input_commands.h says.
InputCommand input(std::string_view line) { return as<cmd::Input>(line).command; }

TEST(Commands, OthersAreInputCommands) {
  EXPECT_EQ(input(R"({"type":"tap","x":0.5,"y":0.25,"probe":7})"),
            InputCommand(cmd::Tap{{0.5, 0.25}, false, 1, {}, 7}));
  EXPECT_EQ(input(R"({"type":"View"})"), InputCommand(cmd::Unrecognised{}));  // case matters
}

// A "text" command whose value holds ill-formed UTF-8 is still handled:
// each maximal ill-formed subpart becomes one U+FFFD and the rest stays.
TEST(Commands, BadUtf8BecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string bytes;  // the bytes inside the JSON string
    std::string text;   // the "text" the command carries
  };
  std::vector<Case> cases = {
      {"stray FF",
       "a\xFF"
       "b",
       "a" + R + "b"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a" + R + "b"},
      {"two-byte form cut short by the quote", "a\xC3", "a" + R},
      {"two-byte form cut short by ASCII", "\xC3(x", R + "(x"},
      {"overlong NUL", "\xC0\x80", R + R},
      {"overlong three-byte slash", "\xE0\x80\xAF", R + R + R},
      {"three-byte form cut short", "\xE2\x82x", R + "x"},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"four-byte form cut short",
       "\xF0\x9F\x98"
       "ok",
       R + "ok"},
      {"five-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
      {"FE FF", "\xFE\xFF", R + R},
      {"well-formed text is kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"bad byte among good ones", "h\xC3\xA9llo \xE9 w\xC3\xB6rld", "h\xC3\xA9llo " + R + " w\xC3\xB6rld"},
  };
  for (const auto& c : cases) {
    // The members after the text are still read.
    EXPECT_EQ(input(R"({"type":"text","text":")" + c.bytes + R"(","n":1})"), InputCommand(cmd::Text{c.text})) << c.what;
    EXPECT_EQ(input(R"({"type":"scroll","text":")" + c.bytes + R"(","n":1})"),
              InputCommand(cmd::Scroll{{}, 0, 0, true}))
        << c.what;
  }
  // A bad byte in a field name or in the type is replaced as well: the name
  // is then another one.
  EXPECT_EQ(as<cmd::Regions>("{\"type\":\"regions\",\"te\xFFxt\":\"x\"}").command.count("te" + R + "xt"), 1u);
  EXPECT_EQ(input("{\"type\":\"text\",\"te\xFFxt\":\"x\"}"), InputCommand(cmd::Text{""}));
  EXPECT_EQ(input("{\"type\":\"te\xFFxt\",\"text\":\"x\"}"), InputCommand(cmd::Unrecognised{}));
  as<cmd::Quality>("{\"type\":\"quality\",\"q\":0.3,\"note\":\"\xC0\"}");
  // Outside a string a replaced byte is still not JSON: the line is ignored.
  EXPECT_FALSE(parseCommand("{\"type\":\"text\",\xFF\"text\":\"x\"}"));
}

TEST(Commands, EffectsOnASession) {
  test::Bench b;
  b.capture.content.displays = {{1, {0, 0, 1512, 982}}};
  b.s->startDisplay(std::nullopt);
  sim::SimWorld world;
  sim::SimPlatform os(world);
  auto pointer = std::make_shared<Pointer>(PointerEnv{os.platform(), nullptr, nullptr, nullptr},
                                           std::function<Rect()>([] { return Rect{}; }));
  CommandContext ctx{b.queues, b.s, pointer, {}};
  auto run = [&](std::string_view l) { execute(ctx, *parseCommand(l)); };
  run(R"({"type":"view","cap":9000})");
  EXPECT_EQ(b.s->cap(), 2560);
  run(R"({"type":"view","cap":10})");
  EXPECT_EQ(b.s->cap(), 640);
  EXPECT_EQ(StreamerInside::lastView(*b.s).pw, 1600);
  EXPECT_EQ(b.s->config().sourceRect, (Rect{0, 0, 1512, 982}));
  run(R"({"type":"view","x":0.25,"y":0.25,"w":0.5,"h":0.5,"cap":1280})");
  EXPECT_EQ(b.s->config().sourceRect, (Rect{378, 245.5, 756, 491}));
  EXPECT_EQ(b.s->view(), (Rect{0.25, 0.25, 0.5, 0.5}));
  run(R"({"type":"quality","q":0.3,"optimize":true})");
  EXPECT_DOUBLE_EQ(b.s->quality(), 0.3);
  EXPECT_TRUE(b.s->optimizeHuffman());
  run(R"({"type":"quality"})");
  EXPECT_DOUBLE_EQ(b.s->quality(), 0.6);
  EXPECT_FALSE(b.s->optimizeHuffman());
  run(R"({"type":"bitrate","bps":100})");
  EXPECT_EQ(b.s->h264().bitrate(), 300000);
  run(R"({"type":"profile","v":"constrained-baseline"})");
  EXPECT_EQ(b.s->h264().profile(), H264Profile::ConstrainedBaseline);
  run(R"({"type":"codec","v":"h264"})");
  EXPECT_EQ(b.s->codec(), Codec::H264);
  run(R"({"type":"codec","v":"png"})");
  EXPECT_EQ(b.s->codec(), Codec::H264);
  run(R"({"type":"codec"})");
  EXPECT_EQ(b.s->codec(), Codec::Jpeg);
  run(R"({"type":"flow","pause":true})");
  EXPECT_TRUE(b.s->paused());
  run(R"({"type":"flow"})");
  EXPECT_FALSE(b.s->paused());
}

TEST(LineReader, SplitsAndDropsOverlongLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "a\r\n" + std::string(5000, 'x') + "\nb\n\nc";
  std::thread writer([&] {
    size_t off = 0;
    while (off < input.size()) off += size_t(write(fds[1], input.data() + off, input.size() - off));
    close(fds[1]);
  });
  LineReader r(fds[0], 1000);
  std::vector<std::string> lines;
  while (auto l = r.next()) lines.push_back(*l);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace lumaric
