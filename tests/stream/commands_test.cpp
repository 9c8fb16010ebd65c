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
  EXPECT_EQ(as<cmd::Codec>(R"({"type":"codec"})").v, "jpeg");
  EXPECT_EQ(as<cmd::Codec>(R"({"type":"codec","v":7})").v, "jpeg");
  EXPECT_FALSE(as<cmd::Flow>(R"({"type":"flow"})").pause);
  EXPECT_FALSE(as<cmd::Flow>(R"({"type":"flow","pause":1})").pause);
  EXPECT_TRUE(as<cmd::Flow>(R"({"type":"flow","pause":true})").pause);
  EXPECT_EQ(as<cmd::Scale>(R"({"type":"scale","level":2.0})").level, 2);
  EXPECT_EQ(as<cmd::Scale>(R"({"type":"scale","level":"2"})").level, 0);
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

TEST(Commands, OthersPassUnchanged) {
  auto o = as<cmd::Other>(R"({"type":"tap","x":0.5,"y":0.25,"probe":7})");
  EXPECT_EQ(o.command, nlohmann::json::parse(R"({"type":"tap","x":0.5,"y":0.25,"probe":7})"));
  as<cmd::Other>(R"({"type":"View"})");  // case matters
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
  EXPECT_EQ(b.s->lastView().pw, 1600);
  EXPECT_EQ(b.s->config().sourceRect, (Rect{0, 0, 1512, 982}));
  run(R"({"type":"view","x":0.25,"y":0.25,"w":0.5,"h":0.5,"cap":1280})");
  EXPECT_EQ(b.s->config().sourceRect, (Rect{378, 245.5, 756, 491}));
  EXPECT_EQ(b.s->view(), (Rect{0.25, 0.25, 0.5, 0.5}));
  run(R"({"type":"quality","q":0.3})");
  EXPECT_DOUBLE_EQ(b.s->quality(), 0.3);
  run(R"({"type":"quality"})");
  EXPECT_DOUBLE_EQ(b.s->quality(), 0.6);
  run(R"({"type":"bitrate","bps":100})");
  EXPECT_EQ(b.s->h264().bitrate(), 300000);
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
