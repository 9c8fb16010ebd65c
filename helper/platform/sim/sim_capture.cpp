// Deterministic capture of a SimWorld: the display's colour with the windows'
// rectangles painted in theirs (back to front), or a window's colour filling
// the picture. A tick at the frame interval is complete when the world's
// damage counter moved since the last grab, idle otherwise. A change of the
// window's or display's bounds is told to the sink before the next grab.
#include "platform/sim/sim_capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/pixels.h"

namespace lumaric::sim {
namespace {

using Clock = std::chrono::steady_clock;

void fill(PixelBuffer& pb, int x0, int y0, int x1, int y1, uint32_t rgb) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, pb.width), y1 = std::min(y1, pb.height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = pb.plane[0] + size_t(y) * pb.stride[0] + size_t(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4) {
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 255;
    }
  }
}

class SimStream : public CaptureStream {
 public:
  SimStream(SimWorld& w, ContentFilter f, CaptureConfig c, CaptureSink* s) : world_(w), filter_(f), cfg_(c), sink_(s) {
    thread_ = std::thread([this] { loop(); });
  }
  ~SimStream() override {
    {
      std::lock_guard g(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void updateConfiguration(const CaptureConfig& c, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> error;
    {
      std::lock_guard g(mu_);
      if (ended_) {
        error = "the capture has ended";
      } else if (c.width > 0 && c.height > 0 && c.width <= 16384 && c.height <= 16384) {
        cfg_ = c;
        force_ = true;
      } else {
        error = "invalid output size";
      }
    }
    if (done) done(error);
  }

 private:
  void loop() {
    auto next = Clock::now();
    std::unique_lock l(mu_);
    while (!quit_) {
      if (cv_.wait_until(l, next, [this] { return quit_; })) return;
      l.unlock();
      int64_t fps = 0;
      bool go = tick(fps);
      l.lock();
      if (!go) {
        ended_ = true;
        return;
      }
      next += std::chrono::nanoseconds(1000000000LL / (fps > 0 ? fps : 60));
      if (next < Clock::now()) next = Clock::now();
    }
  }

  // The source's size in the world now; none when it is gone.
  std::optional<Size> sourceSize() {
    std::lock_guard g(world_.mu);
    if (filter_.kind == ContentFilter::Kind::Window) {
      for (const auto& w : world_.windows)
        if (w.number() == filter_.id) return w.bounds() ? std::optional<Size>(w.bounds()->size()) : std::nullopt;
      return std::nullopt;
    }
    for (const auto& d : world_.displays)
      if (d.id == filter_.id) return d.bounds.size();
    return std::nullopt;
  }

  // One tick; false once the capture has stopped. `fps` is the rate the tick
  // ran under.
  bool tick(int64_t& fps) {
    // A new size is told before the grab, outside every lock, so that the
    // sink's new configuration is in force for this grab.
    if (auto size = sourceSize(); size && lastSize_ && *size != *lastSize_) {
      lastSize_ = size;
      sink_->onResize(*size);
    } else if (size && !lastSize_) {
      lastSize_ = size;  // the size the capture started with
    }
    CaptureConfig cfg;
    bool force;
    {
      std::lock_guard g(mu_);
      cfg = cfg_;
      force = std::exchange(force_, false);
    }
    fps = cfg.fps;
    CapturedFrame f;
    f.tag = cfg.tag;
    f.ptsValue = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    std::shared_ptr<PixelBuffer> bgra;
    std::string stop;
    {
      std::lock_guard w(world_.mu);
      bool news = force || first_ || world_.damage != lastDamage_;
      if (!news) {
        f.status = int64_t(FrameStatus::Idle);
      } else {
        bgra = PixelBuffer::makeBGRA(cfg.width, cfg.height);
        stop = filter_.kind == ContentFilter::Kind::Window ? paintWindow(*bgra) : paintDisplay(*bgra, cfg);
        if (stop.empty()) {
          lastDamage_ = world_.damage;
          first_ = false;
          f.status = int64_t(FrameStatus::Complete);
        }
      }
    }
    if (!stop.empty()) {  // told without the world's lock: the sink may end the session from here
      sink_->onStop(stop);
      return false;
    }
    if (bgra) f.pb = toI420(bgra);
    sink_->onFrame(std::move(f));
    return true;
  }

  std::string paintWindow(PixelBuffer& pb) {
    for (const auto& w : world_.windows)
      if (w.number() == filter_.id) {
        fill(pb, 0, 0, pb.width, pb.height, w.color);
        return "";
      }
    return "the window was closed";
  }

  std::string paintDisplay(PixelBuffer& pb, const CaptureConfig& cfg) {
    const SimDisplay* d = nullptr;
    for (const auto& x : world_.displays)
      if (x.id == filter_.id) d = &x;
    if (!d) return "the display is no longer available";
    Rect src = cfg.sourceRect.value_or(Rect{0, 0, d->bounds.width, d->bounds.height});
    if (src.isEmpty()) return "";
    double sx = pb.width / src.width, sy = pb.height / src.height;
    fill(pb, 0, 0, pb.width, pb.height, d->color);
    for (auto it = world_.windows.rbegin(); it != world_.windows.rend(); ++it) {
      auto b = it->bounds();
      if (!b || !it->onScreen()) continue;
      double lx = b->x - d->bounds.x - src.x, ly = b->y - d->bounds.y - src.y;
      fill(pb, int(std::lround(lx * sx)), int(std::lround(ly * sy)), int(std::lround((lx + b->width) * sx)),
           int(std::lround((ly + b->height) * sy)), it->color);
    }
    return "";
  }

  SimWorld& world_;
  const ContentFilter filter_;
  CaptureConfig cfg_;
  CaptureSink* const sink_;
  uint64_t lastDamage_ = 0;
  std::optional<Size> lastSize_;  // the source's size the sink knows (capture thread)
  bool first_ = true;
  bool force_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool ended_ = false;  // the capture stopped on its own (onStop was called)
  std::thread thread_;
};

class SimCapture : public Capture {
 public:
  explicit SimCapture(SimWorld& w) : world_(w) {}
  ShareableContent shareableContent() override {
    std::lock_guard g(world_.mu);
    ShareableContent c;
    for (const auto& d : world_.displays) c.displays.push_back({d.id, d.bounds});
    for (const auto& w : world_.windows) {
      auto n = w.number();
      auto b = w.bounds();
      auto desktop = w.entry.find("desktop");
      if (desktop != w.entry.end() && desktop->is_boolean() && desktop->get<bool>()) continue;
      if (n && b && w.onScreen()) c.windows.push_back({*n, *b});
    }
    return c;
  }
  std::unique_ptr<CaptureStream> start(const ContentFilter& f, const CaptureConfig& cfg, CaptureSink* sink) override {
    if (cfg.width <= 0 || cfg.height <= 0 || cfg.width > 16384 || cfg.height > 16384)
      throw CaptureError("invalid output size");
    auto content = shareableContent();
    bool found = false;
    if (f.kind == ContentFilter::Kind::Window) {
      for (const auto& w : content.windows) found |= w.id == f.id;
      if (!found) throw CaptureError("window not found");
    } else {
      for (const auto& d : content.displays) found |= d.id == f.id;
      if (!found) throw CaptureError("display not found");
    }
    return std::make_unique<SimStream>(world_, f, cfg, sink);
  }

 private:
  SimWorld& world_;
};

}  // namespace

std::unique_ptr<Capture> makeSimCapture(SimWorld& world) { return std::make_unique<SimCapture>(world); }

}  // namespace lumaric::sim
