// Streamer behaviour on a hand-driven capture: intake, pause, key frames,
// codec switch, view and window size.
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "fakes.h"

namespace lumaric {
namespace {

using namespace std::chrono_literals;
using test::Bench;
using test::flat;
using test::frame;

// The luma of a JPEG record's first pixel, decoded by the test's own means is
// overkill: pictures are told apart by their JPEG bytes instead.
std::vector<uint8_t> payload(const test::Rec& r) { return {r.bytes.begin() + 17, r.bytes.end()}; }

TEST(Streamer, JpegRecordLayout) {
  Bench b;
  b.s->intake(frame(flat(1280, 720, 90)));
  auto recs = b.waitFor(1);
  ASSERT_EQ(recs.size(), 1u);
  const auto& r = recs[0].bytes;
  size_t n = r.size() - 17;
  std::vector<uint8_t> head(r.begin(), r.begin() + 17);
  std::vector<uint8_t> want = {uint8_t(n >> 24),
                               uint8_t(n >> 16),
                               uint8_t(n >> 8),
                               uint8_t(n),
                               0,
                               0x05,
                               0x00,
                               0x02,
                               0xD0,
                               0,
                               0,
                               0,
                               0,
                               0xFF,
                               0xFF,
                               0xFF,
                               0xFF};
  EXPECT_EQ(head, want);
  EXPECT_EQ(r[17], 0xFF);
  EXPECT_EQ(r[18], 0xD8);
}

TEST(Streamer, DropsIncompleteFramesAndCountsTheRest) {
  Bench b;
  b.s->intake(frame(flat(64, 64, 10), int64_t(FrameStatus::Idle)));
  b.s->intake(frame(nullptr));
  b.s->intake(frame(flat(64, 64, 10), std::nullopt));  // no status: kept
  b.s->intake(frame(flat(64, 64, 10), int64_t(FrameStatus::Complete)));
  EXPECT_EQ(StreamerInside::frameNo(*b.s), 2);
  EXPECT_EQ(b.snapshot().size(), 2u);
}

TEST(Streamer, PauseKeepsTheNewestAndResumeWritesExactlyIt) {
  Bench b;
  b.s->setPaused(true);
  b.s->setPaused(true);
  b.s->intake(frame(flat(64, 64, 30)));
  b.s->intake(frame(flat(64, 64, 200)));
  EXPECT_EQ(b.snapshot().size(), 0u);
  EXPECT_EQ(StreamerInside::frameNo(*b.s), 0);
  b.s->setPaused(false);
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 1u);
  JpegEncoder enc;
  EXPECT_EQ(payload(recs[0]), *enc.encode(*flat(64, 64, 200), 0.6));
  b.s->setPaused(false);  // nothing held any more
  EXPECT_EQ(b.snapshot().size(), 1u);
}

TEST(Streamer, AStalledRecordWriteHoldsUpNoPauseOrView) {
  // A reader of standard output that stopped reading blocks the frame being
  // written; pausing, changing the view and reading it must not wait for it.
  Bench b;
  b.s->setDisplayBounds({0, 0, 1920, 1080});
  b.stall(true);
  std::thread writer([&] { b.s->feed(flat(64, 64, 50)); });
  ASSERT_TRUE(b.waitStalledWrite());
  auto commands = std::async(std::launch::async, [&] {
    b.s->setPaused(true);
    b.s->updateView({0, 0, 0.5, 0.5}, 800, 800);
    b.s->intake(frame(flat(64, 64, 60)));  // held, not written
    return b.s->paused();
  });
  bool done = commands.wait_for(20s) == std::future_status::ready;
  b.stall(false);
  writer.join();
  ASSERT_TRUE(done) << "a command waited for the stalled write";
  EXPECT_TRUE(commands.get());
  EXPECT_EQ(b.snapshot().size(), 1u);
}

TEST(Streamer, KeyframeOnAStillSourceRepeatsTheLastPicture) {
  Bench b;
  b.s->setCodec("h264");  // also asks for a key frame: nothing to repeat yet
  b.s->intake(frame(flat(320, 240, 50)));
  b.s->intake(frame(flat(320, 240, 60)));
  auto recs = b.waitFor(2);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].kind, 2);
  EXPECT_EQ(recs[1].kind, 1);
  auto t0 = std::chrono::steady_clock::now();
  b.s->requestKeyframe();
  recs = b.waitFor(3);
  auto dt = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].kind, 2);
  EXPECT_EQ(recs[2].w, 320);
  EXPECT_GE(dt, 190ms);
  EXPECT_LT(dt, 2s);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(b.snapshot().size(), 3u);
}

TEST(Streamer, KeyframeOnAChangingSourceRepeatsNothing) {
  Bench b;
  b.s->setCodec("h264");
  b.s->intake(frame(flat(320, 240, 50)));
  b.waitFor(1);
  b.drainFrames();
  b.s->requestKeyframe();
  b.drainFrames();  // the request has noted the frame count
  boost::asio::post(StreamerInside::frameQ(*b.s), [&] { b.s->intake(frame(flat(320, 240, 90))); });
  auto recs = b.waitFor(2);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].kind, 2);  // the next captured frame is the key frame
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(b.snapshot().size(), 2u);
}

TEST(Streamer, KeyframeWhilePausedRepeatsNothing) {
  Bench b;
  b.s->intake(frame(flat(64, 64, 50)));
  b.s->setPaused(true);
  b.s->requestKeyframe();
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(b.snapshot().size(), 1u);
  EXPECT_TRUE(b.s->h264().forceKey);
}

TEST(Streamer, CodecSwitchTakesEffectOnTheNextFrame) {
  Bench b;
  b.s->intake(frame(flat(320, 240, 50)));
  b.s->setCodec("vp9");  // ignored
  b.s->intake(frame(flat(320, 240, 51)));
  b.s->setCodec("h264");
  b.s->intake(frame(flat(320, 240, 52)));
  b.s->setCodec("h264");
  b.s->intake(frame(flat(320, 240, 53)));
  b.s->setCodec("jpeg");
  b.s->intake(frame(flat(320, 240, 54)));
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 5u);
  std::vector<int> kinds;
  for (auto& r : recs) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 2, 1, 0}));
}

TEST(Streamer, EncoderRectanglesStayBoundedAndMatched) {
  Bench b;
  b.s->setCodec("h264");
  // Frames too small to encode give no output; their rectangles must not pile up.
  for (int i = 0; i < 500; ++i) b.s->process(flat(1, 1, 0), {0.5, 0.5, 0.5, 0.5});
  EXPECT_LE(StreamerInside::encRects(*b.s), Streamer::kMaxEncRects);
  b.s->process(flat(320, 240, 40), {0.25, 0.5, 0.5, 0.5});
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].rect[0], 16383);
  EXPECT_EQ(recs[0].rect[1], 32767);
  EXPECT_EQ(recs[0].rect[2], 32767);
  EXPECT_EQ(StreamerInside::encRects(*b.s), 0u);
}

TEST(Streamer, DisplayStartAppliesTheWholeViewAndStampsIt) {
  Bench b;
  b.capture.content.displays = {{7, {0, 0, 1920, 1080}}};
  b.s->startDisplay(12345);  // unknown id: the first display
  ASSERT_EQ(b.capture.started.size(), 1u);
  const CaptureConfig& c = b.capture.started[0];
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 720);
  EXPECT_FALSE(c.showsCursor);
  EXPECT_EQ(c.fps, 30);
  EXPECT_EQ(b.s->display(), 7u);
  b.s->updateView({0.25, 0.5, 0.5, 0.5}, 1600, 1600);
  ASSERT_EQ(b.capture.stream->updates.size(), 1u);
  EXPECT_EQ(b.capture.stream->updates[0].sourceRect, (Rect{480, 540, 960, 540}));
  b.s->intake(frame(flat(960, 540, 40)));
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].rect[0], 16383);
  EXPECT_EQ(recs[0].rect[1], 32767);
}

// The record's rectangle as its four 16-bit fields (0..65535 for 0..1).
std::array<uint16_t, 4> fields(const test::Rec& r) { return {r.rect[0], r.rect[1], r.rect[2], r.rect[3]}; }
constexpr std::array<uint16_t, 4> kWhole{0, 0, 65535, 65535};
constexpr std::array<uint16_t, 4> kLeftHalf{0, 0, 32767, 65535};
constexpr std::array<uint16_t, 4> kBottomHalf{0, 32767, 65535, 32767};

// Frames wait on the frame queue while the view changes under them (behind a
// slow encode, say): each must keep the rectangle of its own configuration.
TEST(Streamer, FramesCarryTheViewTheyWereGrabbedUnder) {
  Bench b;
  b.capture.content.displays = {{1, {0, 0, 1920, 1080}}};
  b.s->startDisplay(1);
  ASSERT_TRUE(b.capture.sink);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  boost::asio::post(StreamerInside::frameQ(*b.s), [opened] { opened.wait(); });
  CaptureConfig whole = b.capture.started[0];
  b.capture.sink->onFrame(test::grabbed(whole, 10));
  b.s->updateView({0, 0, 0.5, 1}, 1600, 1600);  // the fake capture accepts at once
  CaptureConfig left = b.capture.stream->updates.back();
  b.capture.sink->onFrame(test::grabbed(left, 20));
  b.capture.sink->onFrame(test::grabbed(left, 21));
  b.s->updateView({0, 0.5, 1, 0.5}, 1600, 1600);
  CaptureConfig bottom = b.capture.stream->updates.back();
  b.capture.sink->onFrame(test::grabbed(bottom, 30));
  b.s->updateView({0, 0, 0.5, 1}, 1600, 1600);
  gate.set_value();
  auto recs = b.waitFor(4);
  ASSERT_EQ(recs.size(), 4u);
  struct Want {
    const CaptureConfig& cfg;
    std::array<uint16_t, 4> rect;
  };
  std::vector<Want> want = {{whole, kWhole}, {left, kLeftHalf}, {left, kLeftHalf}, {bottom, kBottomHalf}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(recs[i].w, want[i].cfg.width) << i;
    EXPECT_EQ(recs[i].h, want[i].cfg.height) << i;
    EXPECT_EQ(fields(recs[i]), want[i].rect) << i;
  }
  // The three shapes differ, so a wrong pairing cannot go unseen.
  EXPECT_NE(whole.width * left.height, left.width * whole.height);
  EXPECT_NE(whole.width * bottom.height, bottom.width * whole.height);
}

// A completion confirms the view of the configuration it answers, not the
// newest request that may already be on its way.
TEST(Streamer, ACompletionConfirmsItsOwnView) {
  Bench b;
  b.capture.content.displays = {{1, {0, 0, 1920, 1080}}};
  b.s->startDisplay(1);
  b.capture.stream->holdDone = true;
  b.s->updateView({0, 0, 0.5, 1}, 1600, 1600);
  b.s->updateView({0, 0.5, 1, 0.5}, 1600, 1600);
  ASSERT_EQ(b.capture.stream->heldDone.size(), 2u);
  EXPECT_EQ(b.s->view(), kUnitRect);  // nothing accepted yet
  b.capture.stream->heldDone[0](std::nullopt);
  EXPECT_EQ(b.s->view(), (Rect{0, 0, 0.5, 1}));
  b.capture.stream->heldDone[1](std::string("rejected"));
  EXPECT_EQ(b.s->view(), (Rect{0, 0, 0.5, 1}));
  // Frames without a tag (a capture that does not copy them) take the
  // confirmed view.
  b.s->intake(frame(flat(960, 1072, 40)));
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(fields(recs[0]), kLeftHalf);
}

// A capture that grabs while it is starting, with a view command arriving
// meanwhile: frames taken in before the start completes carry the unit
// square; afterwards each carries its own configuration's view.
TEST(Streamer, FramesAroundTheStartOfADisplayCapture) {
  Bench b;
  b.capture.content.displays = {{1, {0, 0, 1920, 1080}}};
  b.capture.whileStarting = [&](const CaptureConfig& cfg) {
    b.s->updateView({0, 0, 0.5, 1}, 1600, 1600);  // no stream yet: only the configuration changes
    b.s->intake(test::grabbed(cfg, 10));
  };
  b.s->startDisplay(1);
  ASSERT_EQ(b.capture.started.size(), 1u);
  ASSERT_EQ(b.capture.stream->updates.size(), 1u);  // the view that came while starting
  CaptureConfig first = b.capture.started[0], left = b.capture.stream->updates[0];
  EXPECT_NE(first.tag, left.tag);
  b.s->intake(test::grabbed(first, 20));  // grabbed before the view reached the capture
  b.s->intake(test::grabbed(left, 30));
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(fields(recs[0]), kWhole);
  EXPECT_EQ(fields(recs[1]), kWhole);
  EXPECT_EQ((recs[1].w), first.width);
  EXPECT_EQ(fields(recs[2]), kLeftHalf);
  EXPECT_EQ((recs[2].w), left.width);
}

// A size the capture reports takes the watch's path at once; the watch then
// finds nothing left to do, and a report of the known size changes nothing.
TEST(Streamer, CaptureResizeFollowsTheWindowOnce) {
  Bench b;
  b.capture.content.windows = {{42, {10, 20, 1440, 900}}};
  b.s->startWindow(42);
  auto& updates = b.capture.stream->updates;
  b.s->h264().forceKey = false;
  b.capture.sink->onResize({1000, 500});
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].width, 2000);
  EXPECT_EQ(updates[0].height, 1000);
  EXPECT_EQ(b.s->windowFrame(), (Rect{10, 20, 1000, 500}));
  EXPECT_TRUE(b.s->h264().forceKey);
  struct Step {
    const char* what;
    bool capture;  // a capture report, else a watch firing
    Rect seen;
    size_t updates;
    Rect frame;
  };
  std::vector<Step> steps = {
      {"watch sees the same size", false, {10, 20, 1000.5, 500}, 1, {10, 20, 1000, 500}},
      {"watch sees a move", false, {30, 40, 1000, 500}, 1, {30, 40, 1000, 500}},
      {"capture repeats the size", true, {0, 0, 1000, 500}, 1, {30, 40, 1000, 500}},
      {"capture: one pixel wider", true, {0, 0, 1001, 500}, 2, {30, 40, 1001, 500}},
      {"capture: too narrow", true, {0, 0, 8, 500}, 2, {30, 40, 1001, 500}},
      {"watch sees a resize", false, {30, 40, 800, 600}, 3, {30, 40, 800, 600}},
  };
  for (const auto& st : steps) {
    if (st.capture)
      b.capture.sink->onResize(st.seen.size());
    else
      b.s->followWindow(st.seen);
    EXPECT_EQ(updates.size(), st.updates) << st.what;
    EXPECT_EQ(b.s->windowFrame(), st.frame) << st.what;
  }
  EXPECT_EQ(updates.back().width, 1600);
  EXPECT_EQ(updates.back().height, 1200);
}

// A display that changes size under a display capture: its new bounds, and
// the last view applied to them.
TEST(Streamer, CaptureResizeOfTheDisplayReappliesTheView) {
  Bench b;
  b.capture.content.displays = {{1, {0, 0, 1920, 1080}}};
  b.s->startDisplay(1);
  b.s->updateView({0, 0, 0.5, 1}, 1600, 1600);
  auto& updates = b.capture.stream->updates;
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].sourceRect, (Rect{0, 0, 960, 1080}));
  b.capture.sink->onResize({1920, 1080});  // what it already is
  EXPECT_EQ(updates.size(), 1u);
  b.displays.setBounds({0, 0, 1280, 720});
  b.s->h264().forceKey = false;
  b.capture.sink->onResize({1280, 720});
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(b.s->displayBounds(), (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(updates[1].sourceRect, (Rect{0, 0, 640, 720}));
  EXPECT_EQ(updates[1].width, 640);
  EXPECT_EQ(updates[1].height, 720);
  EXPECT_EQ(b.s->view(), (Rect{0, 0, 0.5, 1}));
  EXPECT_TRUE(b.s->h264().forceKey);
  b.s->intake(test::grabbed(updates[1]));
  auto recs = b.snapshot();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ((std::array<int, 2>{recs[0].w, recs[0].h}), (std::array<int, 2>{640, 720}));
  EXPECT_EQ(fields(recs[0]), kLeftHalf);
}

TEST(Streamer, WindowStartAndResize) {
  Bench b;
  b.capture.content.windows = {{42, {10, 20, 1440, 900}}};
  EXPECT_THROW(b.s->startWindow(41), CaptureError);
  b.s->startWindow(42);
  ASSERT_EQ(b.capture.started.size(), 1u);
  EXPECT_EQ(b.capture.started[0].width, 2560);
  EXPECT_EQ(b.capture.started[0].height, 1600);
  EXPECT_TRUE(b.capture.started[0].showsCursor);
  b.s->windowResized({10, 500}, std::nullopt);  // too narrow: ignored
  EXPECT_TRUE(b.capture.stream->updates.empty());
  b.s->h264().forceKey = false;
  b.s->windowResized({1000, 500}, Point{5, 6});
  ASSERT_EQ(b.capture.stream->updates.size(), 1u);
  EXPECT_EQ(b.capture.stream->updates[0].width, 2000);
  EXPECT_EQ(b.capture.stream->updates[0].height, 1000);
  EXPECT_EQ(b.s->windowFrame(), (Rect{5, 6, 1000, 500}));
  EXPECT_TRUE(b.s->h264().forceKey);
  // A view in a window session changes nothing and does not fail.
  b.s->updateView({0, 0, 0.5, 0.5}, 1600, 1600);
  EXPECT_EQ(b.s->config().width, 2000);
  EXPECT_EQ(b.s->view(), kUnitRect);
}

TEST(Streamer, ScaleWithoutADisplayIsPending) {
  Bench b;
  EXPECT_EQ(b.s->setScale(2).dump(), R"({"level":2,"pending":true})");
}

TEST(Streamer, FrameRatesAreClamped) {
  EXPECT_EQ(Streamer::clampFps(0), 1);
  EXPECT_EQ(Streamer::clampFps(-5), 1);
  EXPECT_EQ(Streamer::clampFps(INT64_MAX), Streamer::kMaxFps);
  EXPECT_EQ(Streamer::clampFps(30), 30);
}

TEST(Streamer, AwaitFramesWaitsAtLeastItsFixedPauses) {
  Bench b;
  auto t0 = std::chrono::steady_clock::now();
  b.s->awaitFrames(0.9);
  auto dt = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(dt, 1000ms);  // no frame: the deadline plus 120 ms
  EXPECT_LT(dt, 1300ms);
}

}  // namespace
}  // namespace lumaric
