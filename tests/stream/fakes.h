#pragma once
// A capture, displays and input that tests drive by hand, and a Streamer whose
// records are collected instead of written.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/input.h"
#include "stream/streamer.h"

namespace lumaric {

// What the tests read of a session that nothing else needs.
struct StreamerInside {
  static int64_t frameNo(const Streamer& s) { return s.frameNo(); }
  static LastView lastView(const Streamer& s) {
    std::lock_guard g(s.geoMu_);
    return s.lastView_;
  }
  static size_t encRects(Streamer& s) {
    std::lock_guard l(s.lock_);
    return s.encRects_.size();
  }
  static Dispatch::Serial& frameQ(Streamer& s) { return s.frameQ_; }
};

}  // namespace lumaric

namespace lumaric::test {

struct FakeStream : CaptureStream {
  std::vector<CaptureConfig> updates;
  // With `holdDone` the completions wait in `heldDone` for the test to run them.
  bool holdDone = false;
  std::vector<std::function<void(std::optional<std::string>)>> heldDone;
  void updateConfiguration(const CaptureConfig& cfg, std::function<void(std::optional<std::string>)> done) override {
    updates.push_back(cfg);
    if (!done) return;
    if (holdDone)
      heldDone.push_back(std::move(done));
    else
      done(std::nullopt);
  }
};

struct FakeCapture : Capture {
  ShareableContent content;
  std::vector<CaptureConfig> started;
  FakeStream* stream = nullptr;
  CaptureSink* sink = nullptr;
  // Runs inside start, before it returns (a capture may grab at once).
  std::function<void(const CaptureConfig&)> whileStarting;
  ShareableContent shareableContent() override { return content; }
  std::unique_ptr<CaptureStream> start(const ContentFilter&, const CaptureConfig& cfg, CaptureSink* s) override {
    started.push_back(cfg);
    sink = s;
    if (whileStarting) whileStarting(cfg);
    auto st = std::make_unique<FakeStream>();
    stream = st.get();
    return st;
  }
};

// Read from any thread (the cursor report's timer reads the bounds), as a
// backend's displays are: a test changes them through setBounds.
struct FakeDisplays : Displays {
  void setBounds(Rect r) {
    std::lock_guard lock(mu_);
    displayBounds_ = r;
  }
  std::vector<uint32_t> activeDisplays(uint32_t) override { return {1}; }
  uint32_t mainDisplay() override { return 1; }
  Rect bounds(uint32_t) override {
    std::lock_guard lock(mu_);
    return displayBounds_;
  }
  std::optional<DisplayMode> currentMode(uint32_t id) override {
    Rect b = bounds(id);
    return DisplayMode{1, b.width, b.height, int64_t(b.width), int64_t(b.height), true};
  }
  std::vector<DisplayMode> allModes(uint32_t, bool) override { return {}; }
  int32_t switchMode(uint32_t, const DisplayMode&) override { return 0; }
  std::vector<uint32_t> displaysWithPoint(Point) override { return {1}; }

 private:
  std::mutex mu_;
  Rect displayBounds_{0, 0, 1920, 1080};  // what bounds() answers for every display
};

struct FakeInput : Input {
  std::atomic<int> samples{0};  // mouseLocation calls
  std::atomic<double> x{960};   // where the pointer is
  bool watchable = false;       // watchPointer gives a handle and keeps `wake`
  std::function<void()> wake;
  std::shared_ptr<EventSource> createEventSource() override { return nullptr; }
  bool post(EventSource*, const InputEvent&) override { return true; }
  std::optional<Point> mouseLocation() override {
    ++samples;
    return Point{x.load(), 540};
  }
  std::shared_ptr<void> watchPointer(std::function<void()> fn) override {
    if (!watchable) return nullptr;
    wake = std::move(fn);
    return std::make_shared<int>(0);
  }
};

struct Rec {
  uint8_t kind;
  int w, h;
  uint16_t rect[4];
  std::vector<uint8_t> bytes;  // the whole record
  uint8_t tagByte() const { return bytes.size() > 17 ? bytes[17] : 0; }
};

// A session on fakes. Dispatch is declared first so it outlives the Streamer.
struct Bench {
  Dispatch queues;
  FakeCapture capture;
  FakeDisplays displays;
  FakeInput input;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Rec> recs;
  // With `stalled` record writes wait, as for a reader of standard output
  // that stopped reading; `writing` counts the writes waiting.
  bool stalled = false;
  int writing = 0;
  std::shared_ptr<Streamer> s;

  explicit Bench(int64_t fps = 30) {
    s = std::make_shared<Streamer>(StreamerEnv{queues, capture, displays, input,
                                               [this](const std::vector<uint8_t>& b) {
                                                 std::unique_lock g(mu);
                                                 ++writing;
                                                 cv.notify_all();
                                                 cv.wait(g, [&] { return !stalled; });
                                                 --writing;
                                                 Rec r{b[4], b[5] * 256 + b[6], b[7] * 256 + b[8], {}, b};
                                                 for (int i = 0; i < 4; ++i)
                                                   r.rect[i] = uint16_t(b[9 + 2 * i] * 256 + b[10 + 2 * i]);
                                                 recs.push_back(std::move(r));
                                                 cv.notify_all();
                                               },
                                               [](const std::string&, int) {}},
                                   fps);
  }
  ~Bench() { s.reset(); }

  void stall(bool on) {
    std::lock_guard g(mu);
    stalled = on;
    cv.notify_all();
  }
  // Waits until a record write is stalled (or the timeout passes).
  bool waitStalledWrite(int ms = 10000) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return writing > 0; });
  }

  std::vector<Rec> snapshot() {
    std::lock_guard g(mu);
    return recs;
  }
  // Waits until at least n records exist (or the timeout passes).
  std::vector<Rec> waitFor(size_t n, int ms = 3000) {
    std::unique_lock l(mu);
    cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return recs.size() >= n; });
    return recs;
  }
  // Runs everything queued on the frame queue so far.
  void drainFrames() {
    std::promise<void> p;
    boost::asio::post(StreamerInside::frameQ(*s), [&] { p.set_value(); });
    p.get_future().wait();
  }
};

// A flat I420 picture whose luma is `y`.
inline PixelBufferRef flat(int w, int h, uint8_t y) {
  auto pb = PixelBuffer::makeI420(w, h);
  std::fill(pb->storage.begin(), pb->storage.end(), 128);
  std::fill(pb->plane[0], pb->plane[0] + size_t(w) * h, y);
  return pb;
}

inline CapturedFrame frame(PixelBufferRef pb, std::optional<int64_t> status = 0) {
  CapturedFrame f;
  f.pb = std::move(pb);
  f.status = status;
  return f;
}

// A frame as a capture grabs it under `cfg`: of its output size, with its tag.
inline CapturedFrame grabbed(const CaptureConfig& cfg, uint8_t y = 100) {
  CapturedFrame f = frame(flat(cfg.width, cfg.height, y));
  f.tag = cfg.tag;
  return f;
}

}  // namespace lumaric::test
