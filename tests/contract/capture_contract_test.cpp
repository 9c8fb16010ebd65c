// Capture (platform/capture.h): what can be captured, frames of the
// configured size, the end of a stream, stop reports and reconfiguration.
#include <cmath>

#include "contract_test.h"
#include "recording_sink.h"

namespace lumaric::contract {
namespace {

class CaptureContract : public ContractTest {
 protected:
  CaptureConfig config(int w, int h) {
    CaptureConfig c;
    c.width = w;
    c.height = h;
    c.fps = 30;
    c.showsCursor = false;
    return c;
  }
  ContentFilter mainDisplay() { return {ContentFilter::Kind::Display, os().displays.mainDisplay()}; }
  static ContentFilter window(uint32_t id) { return {ContentFilter::Kind::Window, id}; }
  void requireCap(bool claimed, const char* what) {
    if (!claimed) GTEST_SKIP() << "the backend does not claim " << what;
  }
  static bool hasWindow(const ShareableContent& c, uint32_t id) {
    return std::any_of(c.windows.begin(), c.windows.end(), [&](const ShareableWindow& w) { return w.id == id; });
  }
};

// The JFIF matrix (full range) that captured I420 uses.
struct Yuv {
  int y, u, v;
};
Yuv jfif(uint32_t rgb) {
  double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return {int(std::lround(0.299 * r + 0.587 * g + 0.114 * b)),
          int(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)),
          int(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b))};
}

TEST_P(CaptureContract, ShareableContentListsActiveDisplaysAndOnScreenWindows) {
  uint32_t shown = backend->openWindow({"shown", {60, 70, 300, 200}, 0x3366cc});
  uint32_t hidden = backend->openWindow({"hidden", {420, 90, 240, 160}, 0xcc6633});
  backend->hideWindow(hidden);
  WindowSpec background{"background", {0, 0, 1280, 720}, 0x102030};
  background.desktopElement = true;
  std::optional<uint32_t> desktop;
  if (backend->opensDesktopElements()) desktop = backend->openWindow(background);

  ShareableContent content = os().capture.shareableContent();
  std::vector<uint32_t> active = os().displays.activeDisplays(64);
  ASSERT_EQ(content.displays.size(), active.size());
  for (size_t i = 0; i < active.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(content.displays[i].id, active[i]);
    EXPECT_EQ(content.displays[i].bounds, os().displays.bounds(active[i]));
  }
  auto it = std::find_if(content.windows.begin(), content.windows.end(),
                         [&](const ShareableWindow& w) { return w.id == shown; });
  ASSERT_NE(it, content.windows.end());
  EXPECT_EQ(it->frame, backend->frameOf(shown));
  EXPECT_FALSE(hasWindow(content, hidden)) << "a minimised window is not on screen";
  if (desktop) EXPECT_FALSE(hasWindow(content, *desktop)) << "desktop elements are left out";
}

TEST_P(CaptureContract, DisplayCaptureDeliversI420FramesOfTheConfiguredSize) {
  requireCap(caps().displayCapture, "displayCapture");
  RecordingSink sink;
  auto stream = os().capture.start(mainDisplay(), config(320, 180), &sink);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));
  FrameFacts f = *sink.seen().lastComplete;
  EXPECT_TRUE(f.hasBuffer);
  EXPECT_EQ(f.format, PixelFormat::I420);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 180);
  EXPECT_TRUE(f.planesValid);
  // A change on the display brings a new complete frame.
  int before = sink.seen().complete;
  backend->changeDisplay();
  EXPECT_TRUE(eventually([&] { return sink.seen().complete > before; }));
  backend->changeDisplay();
  std::this_thread::sleep_for(200ms);
  stream.reset();
  auto seen = sink.seen();
  EXPECT_EQ(seen.stops, 0);
  EXPECT_EQ(seen.overlapping, 0) << "onFrame is called one frame at a time";
  EXPECT_EQ(seen.ptsBackwards, 0) << "frames come in capture order";
}

TEST_P(CaptureContract, WindowCaptureDeliversTheWindowInI420OfTheConfiguredSize) {
  requireCap(caps().windowCapture, "windowCapture");
  const uint32_t color = 0x3366cc;
  uint32_t id = backend->openWindow({"captured", {100, 100, 400, 300}, color});
  // A window in front covers part of it; the capture still shows the window
  // (where the backend captures the window's own surface).
  if (backend->coveredWindowsShowThemselves()) backend->openWindow({"cover", {300, 250, 300, 200}, 0x20c040});
  RecordingSink sink;
  auto stream = os().capture.start(window(id), config(200, 150), &sink);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));
  FrameFacts f = *sink.seen().lastComplete;
  ASSERT_TRUE(f.hasBuffer);
  EXPECT_EQ(f.format, PixelFormat::I420);
  EXPECT_EQ(f.width, 200);
  EXPECT_EQ(f.height, 150);
  ASSERT_TRUE(f.planesValid);
  Yuv want = jfif(color);
  EXPECT_NEAR(f.y, want.y, 8);
  EXPECT_NEAR(f.u, want.u, 8);
  EXPECT_NEAR(f.v, want.v, 8);
}

TEST_P(CaptureContract, NoFrameAfterTheStreamIsDestroyed) {
  struct Case {
    const char* what;
    bool window;
  } cases[] = {{"display", false}, {"window", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!(c.window ? caps().windowCapture : caps().displayCapture)) continue;
    ContentFilter target = mainDisplay();
    if (c.window) target = window(backend->openWindow({"destroyed stream", {120, 140, 320, 240}, 0x884422}));
    RecordingSink sink;
    auto stream = os().capture.start(target, config(160, 120), &sink);
    ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));
    stream.reset();
    int frames = sink.seen().frames;
    backend->changeDisplay();
    std::this_thread::sleep_for(400ms);
    backend->changeDisplay();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink.seen().frames, frames) << "onFrame after the stream was destroyed";
    EXPECT_EQ(sink.seen().stops, 0) << "onStop when the owner ended the stream";
  }
}

TEST_P(CaptureContract, DestroyedWindowStopsTheCaptureExactlyOnce) {
  requireCap(caps().windowCapture, "windowCapture");
  uint32_t id = backend->openWindow({"closing", {90, 80, 300, 200}, 0x5577aa});
  RecordingSink sink;
  auto stream = os().capture.start(window(id), config(150, 100), &sink);
  ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));
  backend->destroyWindow(id);
  ASSERT_TRUE(eventually([&] { return sink.seen().stops >= 1; })) << "no onStop after the window was destroyed";
  backend->changeDisplay();
  std::this_thread::sleep_for(400ms);
  stream.reset();
  auto seen = sink.seen();
  EXPECT_EQ(seen.stops, 1);
  EXPECT_FALSE(seen.stopDescription.empty());
  EXPECT_EQ(seen.framesAfterStop, 0);
}

TEST_P(CaptureContract, UpdateConfigurationAnswersEveryCallOnce) {
  requireCap(caps().displayCapture, "displayCapture");
  RecordingSink sink;
  auto stream = os().capture.start(mainDisplay(), config(320, 180), &sink);
  ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));

  struct Call {
    int w, h;
    bool ok;
  } calls[] = {{160, 90, true}, {0, 90, false}, {240, 136, true}, {200, 100, true}};
  constexpr size_t n = std::size(calls);
  std::mutex mu;
  int answers[n] = {};
  std::optional<std::string> errors[n];
  // All in flight at once.
  for (size_t i = 0; i < n; ++i)
    stream->updateConfiguration(config(calls[i].w, calls[i].h), [&, i](std::optional<std::string> e) {
      std::lock_guard lock(mu);
      ++answers[i];
      errors[i] = e;
    });
  auto all = [&] {
    std::lock_guard lock(mu);
    return std::all_of(std::begin(answers), std::end(answers), [](int a) { return a >= 1; });
  };
  ASSERT_TRUE(eventually(all));
  // Frames of the last valid size follow.
  EXPECT_TRUE(eventually([&] {
    auto f = sink.seen().lastComplete;
    return f && f->width == 200 && f->height == 100;
  }));
  std::this_thread::sleep_for(300ms);
  stream.reset();
  std::lock_guard lock(mu);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(std::to_string(calls[i].w) + "x" + std::to_string(calls[i].h));
    EXPECT_EQ(answers[i], 1);
    EXPECT_EQ(errors[i].has_value(), !calls[i].ok);
    if (errors[i]) {
      EXPECT_FALSE(errors[i]->empty());
    }
  }
}

TEST_P(CaptureContract, UpdateInFlightWhenTheStreamIsDestroyedIsAnswered) {
  requireCap(caps().displayCapture, "displayCapture");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RecordingSink sink;
    auto stream = os().capture.start(mainDisplay(), config(160, 120), &sink);
    std::mutex mu;
    int answers = 0;
    stream->updateConfiguration(config(200, 100), [&](std::optional<std::string>) {
      std::lock_guard lock(mu);
      ++answers;
    });
    stream.reset();
    std::lock_guard lock(mu);
    EXPECT_EQ(answers, 1) << "not answered by the time the destructor returned";
  }
}

TEST_P(CaptureContract, UpdateConfigurationIsAnsweredAfterTheCaptureEnded) {
  requireCap(caps().windowCapture, "windowCapture");
  uint32_t id = backend->openWindow({"ended", {90, 80, 300, 200}, 0x5577aa});
  RecordingSink sink;
  auto stream = os().capture.start(window(id), config(150, 100), &sink);
  ASSERT_TRUE(eventually([&] { return sink.seen().complete >= 1; }));
  backend->destroyWindow(id);
  ASSERT_TRUE(eventually([&] { return sink.seen().stops >= 1; }));
  std::mutex mu;
  int answers = 0;
  std::optional<std::string> error;
  stream->updateConfiguration(config(120, 80), [&](std::optional<std::string> e) {
    std::lock_guard lock(mu);
    ++answers;
    error = e;
  });
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return answers >= 1;
  })) << "done was never called";
  std::this_thread::sleep_for(200ms);
  stream.reset();
  std::lock_guard lock(mu);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(error && !error->empty()) << "an ended capture cannot take a configuration";
}

TEST_P(CaptureContract, StartOnAnUnknownTargetThrowsCaptureError) {
  // Above every X11 resource id (29 bits) and every simulated number.
  constexpr uint32_t unknown = 0x7ffffff0;
  ShareableContent content = os().capture.shareableContent();
  ASSERT_FALSE(hasWindow(content, unknown));
  for (auto kind : {ContentFilter::Kind::Window, ContentFilter::Kind::Display}) {
    SCOPED_TRACE(kind == ContentFilter::Kind::Window ? "window" : "display");
    RecordingSink sink;
    EXPECT_THROW(os().capture.start({kind, unknown}, config(160, 120), &sink), CaptureError);
  }
}

INSTANTIATE_CONTRACT(CaptureContract);

}  // namespace
}  // namespace lumaric::contract
