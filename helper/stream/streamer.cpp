#include "stream/streamer.h"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <boost/asio/steady_timer.hpp>

#include "output.h"
#include "platform/pixels.h"
#include "stream/cursor_report.h"
#include "stream/view.h"

namespace lumaric {

using Clock = std::chrono::steady_clock;

int64_t Streamer::clampFps(int64_t fps) { return fps < 1 ? 1 : fps > kMaxFps ? kMaxFps : fps; }

Streamer::Streamer(StreamerEnv env, int64_t f) : fps(clampFps(f)), env_(std::move(env)), frameQ_(env_.queues.serial()) {
  if (!env_.writeOut) env_.writeOut = [](const std::vector<uint8_t>& rec) { writeRecord(rec.data(), rec.size()); };
  if (!env_.finish)
    env_.finish = [](const std::string& line, int status) {
      err(line);
      exitProcess(status);
    };
  cfg_.fps = fps;
  cfg_.queueDepth = 5;
  cfg_.showsCursor = true;
}

Streamer::~Streamer() = default;

// ---- start-up -------------------------------------------------------------

void Streamer::startWindow(uint32_t id) {
  ShareableContent content = env_.capture.shareableContent();
  const ShareableWindow* win = nullptr;
  for (const auto& w : content.windows)
    if (w.id == id) {
      win = &w;
      break;
    }
  if (!win) throw CaptureError("window not found");
  {
    std::lock_guard g(geoMu_);
    windowFrame_ = win->frame;
    PixelSize px = windowCaptureSize(win->frame.size());
    cfg_.width = px.width;
    cfg_.height = px.height;
    cfg_.scalesToFit = true;
    cfg_.bestResolution = true;
    cfg_.fps = fps;
    cfg_.queueDepth = 5;
    cfg_.showsCursor = true;
    ++cfgGen_;
  }
  run({ContentFilter::Kind::Window, id});
}

void Streamer::startDisplay(std::optional<uint32_t> id) {
  ShareableContent content = env_.capture.shareableContent();
  if (content.displays.empty()) throw CaptureError("display not found");
  const ShareableDisplay* d = &content.displays.front();
  if (id)
    for (const auto& x : content.displays)
      if (x.id == *id) {
        d = &x;
        break;
      }
  auto mode = env_.displays.currentMode(d->id);
  {
    std::lock_guard g(geoMu_);
    display_ = d->id;
    displayBounds_ = d->bounds;
    if (mode) pixelScale_ = double(mode->pixelWidth) / std::max(mode->width, 1.0);
    cfg_.fps = fps;
    cfg_.queueDepth = 5;
    cfg_.showsCursor = !env_.pointerLocation;  // else the pointer is reported on its own
    ++cfgGen_;
  }
  applyView(kUnitRect, 1600, 1600);
  run({ContentFilter::Kind::Display, d->id});
  if (env_.pointerLocation) reportCursor();
  std::optional<int64_t> want;
  {
    std::lock_guard g(geoMu_);
    want.swap(wantScale_);
  }
  if (want) {
    std::string text;
    if (compactJson(setScale(*want), text)) err(eventLine("scale", text));
  }
}

void Streamer::run(const ContentFilter& filter) {
  CaptureConfig c;
  Rect rect;
  {
    std::lock_guard g(geoMu_);
    c = taggedConfig(rect);
  }
  rememberTag(c.tag, rect);
  auto s = env_.capture.start(filter, c, this);
  {
    std::lock_guard l(lock_);
    view_ = rect;
    started_ = true;
  }
  bool changed;
  {
    std::lock_guard g(geoMu_);
    stream_ = std::move(s);
    changed = cfgGen_ != c.tag;
  }
  // Commands that came while the capture was starting reach it now.
  if (changed) pushConfig(true);
}

CaptureConfig Streamer::taggedConfig(Rect& rect) const {
  CaptureConfig c = cfg_;
  c.tag = cfgGen_;
  rect = pending_;
  return c;
}

void Streamer::rememberTag(uint64_t tag, Rect rect) {
  std::lock_guard l(lock_);
  if (!tagRects_.empty() && tagRects_.back().tag == tag) return;
  tagRects_.push_back({tag, rect});
  while (tagRects_.size() > kMaxTagRects) tagRects_.pop_front();
}

Rect Streamer::stampLocked(uint64_t tag) const {
  // Before the start has completed frames carry the confirmed view, the unit
  // square; so do frames of a capture that does not copy tags.
  if (!started_ || tag == 0) return view_;
  for (auto it = tagRects_.rbegin(); it != tagRects_.rend(); ++it)
    if (it->tag == tag) return it->rect;
  return view_;
}

void Streamer::pushConfig(bool confirmView) {
  CaptureStream* s;
  CaptureConfig c;
  Rect rect;
  {
    std::lock_guard g(geoMu_);
    if (!stream_) return;
    s = stream_.get();  // set once, never replaced
    c = taggedConfig(rect);
  }
  // Known before the capture can grab a frame under it.
  rememberTag(c.tag, rect);
  s->updateConfiguration(c, [weak = weak_from_this(), confirmView, rect](std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self || !confirmView || error) return;
    std::lock_guard l(self->lock_);
    self->view_ = rect;
  });
}

// ---- frames -----------------------------------------------------------------

void Streamer::onFrame(CapturedFrame frame) {
  boost::asio::post(frameQ_, [weak = weak_from_this(), f = std::move(frame)]() mutable {
    if (auto self = weak.lock()) self->intake(std::move(f));
  });
}

void Streamer::onStop(const std::string& description) { env_.finish("stopped: " + description, 2); }

void Streamer::intake(CapturedFrame frame) {
  if (!frame.pb) return;
  if (frame.status && *frame.status != int64_t(FrameStatus::Complete)) return;
  bool isDisplay = display().has_value();
  Rect rect = kUnitRect;
  {
    std::lock_guard l(lock_);
    if (isDisplay) rect = stampLocked(frame.tag);
    if (paused_) {
      held_ = Held{std::move(frame.pb), rect};
      return;
    }
  }
  process(std::move(frame.pb), rect);
}

void Streamer::feed(PixelBufferRef pb) {
  Rect rect;
  {
    std::lock_guard l(lock_);
    rect = view_;
    if (paused_) {
      held_ = Held{std::move(pb), rect};
      return;
    }
  }
  process(std::move(pb), rect);
}

void Streamer::process(PixelBufferRef pb, Rect rect) {
  std::lock_guard e(encodeMu_);
  processLocked(pb, rect);
}

void Streamer::processLocked(const PixelBufferRef& pbIn, const Rect& rectIn) {
  PixelBufferRef pb = pbIn;  // the arguments may be `last_` itself
  Rect rect = rectIn;
  last_ = Held{pb, rect};
  ++frameNo_;
  if (!pb) return;
  if (codec_.load() == Codec::H264) {
    uint64_t tag = nextTag_++;
    {
      std::lock_guard l(lock_);
      encRects_.push_back({tag, rect});
      while (encRects_.size() > kMaxEncRects) encRects_.pop_front();
    }
    PixelBufferRef yuv = toI420(pb);
    if (yuv) h264().encode(*yuv, tag);
    return;
  }
  auto data = jpeg_.encode(*pb, quality_.load(), optimizeHuffman_.load());
  if (!data) return;
  write(FrameKind::Jpeg, data->data(), data->size(), pb->width, pb->height, rect);
}

H264Encoder& Streamer::h264() {
  std::call_once(h264Once_, [this] {
    h264_ = std::make_unique<H264Encoder>(
        fps, [weak = weak_from_this()](std::vector<uint8_t> payload, bool key, int w, int h, uint64_t tag) {
          if (auto self = weak.lock()) self->emitH264(std::move(payload), key, w, h, tag);
        });
  });
  return *h264_;
}

void Streamer::emitH264(std::vector<uint8_t> payload, bool key, int w, int h, uint64_t tag) {
  Rect rect = kUnitRect;
  {
    std::lock_guard l(lock_);
    // Frames that gave no output leave their rectangles behind: skip them.
    while (!encRects_.empty() && encRects_.front().tag < tag) encRects_.pop_front();
    if (!encRects_.empty() && encRects_.front().tag == tag) {
      rect = encRects_.front().rect;
      encRects_.pop_front();
    }
  }
  write(key ? FrameKind::H264Key : FrameKind::H264Delta, payload.data(), payload.size(), w, h, rect);
}

void Streamer::write(FrameKind kind, const uint8_t* data, size_t size, double w, double h, const Rect& rect) {
  std::vector<uint8_t> rec = buildRecord(uint8_t(kind), data, size, w, h, rect);
  std::lock_guard l(writeMu_);
  env_.writeOut(rec);
}

// ---- view and window size -------------------------------------------------------

void Streamer::applyView(Rect v, int64_t pw, int64_t ph) {
  std::lock_guard g(geoMu_);
  auto geo = computeView(v, pw, ph, displayBounds_.size(), pixelScale_, cap_);
  if (!geo) return;  // also every view of a window session: they have no display size
  cfg_.sourceRect = geo->source;
  cfg_.width = geo->width;
  cfg_.height = geo->height;
  ++cfgGen_;
  pending_ = geo->clipped;
}

void Streamer::updateView(Rect v, int64_t pw, int64_t ph) {
  {
    std::lock_guard g(geoMu_);
    lastView_ = {v, pw, ph};
  }
  applyView(v, pw, ph);
  pushConfig(true);
}

void Streamer::windowResized(Size size, std::optional<Point> origin) {
  if (!(size.width > 10) || !(size.height > 10)) return;
  {
    std::lock_guard g(geoMu_);
    windowFrame_.width = size.width;
    windowFrame_.height = size.height;
    if (origin) {
      windowFrame_.x = origin->x;
      windowFrame_.y = origin->y;
    }
    PixelSize px = windowCaptureSize(size);
    cfg_.width = px.width;
    cfg_.height = px.height;
    ++cfgGen_;
  }
  pushConfig(false);
  h264().forceKey = true;
}

void Streamer::windowMoved(Point origin) {
  std::lock_guard g(geoMu_);
  windowFrame_.x = origin.x;
  windowFrame_.y = origin.y;
}

void Streamer::followWindow(Rect listed) {
  Rect old = windowFrame();
  if (listed.width > 10 && (std::abs(listed.width - old.width) > 1 || std::abs(listed.height - old.height) > 1))
    windowResized(listed.size(), listed.origin());
  else if (listed.origin() != old.origin())
    windowMoved(listed.origin());
}

void Streamer::onResize(Size size) {
  std::optional<uint32_t> d;
  Size known;
  {
    std::lock_guard g(geoMu_);
    d = display_;
    known = d ? displayBounds_.size() : windowFrame_.size();
  }
  // The capture's size is exact: any change is news. Once windowFrame holds
  // it the window watch sees nothing left to do.
  if (size == known) return;
  if (!d) return windowResized(size, std::nullopt);
  // A display that changed mode: its new bounds, and the last view again on
  // them, as after a resolution change of our own.
  Rect b = env_.displays.bounds(*d);
  if (!(b.width > 0) || !(b.height > 0)) b = Rect{displayBounds().x, displayBounds().y, size.width, size.height};
  adoptDisplayGeometry(b, env_.displays.currentMode(*d));
}

void Streamer::adoptDisplayGeometry(Rect bounds, const std::optional<DisplayMode>& mode) {
  LastView v;
  {
    std::lock_guard g(geoMu_);
    displayBounds_ = bounds;
    if (mode) pixelScale_ = double(mode->pixelWidth) / std::max(mode->width, 1.0);
    v = lastView_;
  }
  updateView(v.v, v.pw, v.ph);
  h264().forceKey = true;
}

void Streamer::setCap(double c) {
  if (std::isnan(c)) return;
  std::lock_guard g(geoMu_);
  cap_ = std::clamp(c, 640.0, 2560.0);
}

// ---- stream controls --------------------------------------------------------------

void Streamer::reportCursor() {
  cursorTimer_ = CursorReport::start(env_.queues.serial(), env_.displays, env_.input,
                                     [weak = weak_from_this()]() -> std::optional<Rect> {
                                       auto s = weak.lock();
                                       if (!s) return std::nullopt;
                                       return s->displayBounds();
                                     });
}

void Streamer::requestKeyframe() {
  h264().forceKey = true;
  boost::asio::post(frameQ_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    int64_t n = self->frameNo();
    auto timer = std::make_shared<boost::asio::steady_timer>(self->frameQ_, std::chrono::milliseconds(200));
    timer->async_wait([weak, n, timer](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      std::lock_guard e(self->encodeMu_);
      if (self->frameNo() != n || !self->last_) return;
      {
        std::lock_guard l(self->lock_);
        if (self->paused_) return;
      }
      self->h264().forceKey = true;
      Held again = *self->last_;
      self->processLocked(again.pb, again.rect);
    });
  });
}

void Streamer::setCodec(std::string_view v) {
  Codec c;
  if (v == "jpeg")
    c = Codec::Jpeg;
  else if (v == "h264")
    c = Codec::H264;
  else
    return;
  if (codec_.exchange(c) == c) return;
  requestKeyframe();
}

void Streamer::setPaused(bool p) {
  if (p) {
    std::lock_guard l(lock_);
    paused_ = true;
    return;
  }
  // The encoders are taken first, so the released frame goes out before any
  // frame captured after the resume.
  std::lock_guard e(encodeMu_);
  std::optional<Held> h;
  {
    std::lock_guard l(lock_);
    paused_ = false;
    h.swap(held_);
  }
  if (h) processLocked(h->pb, h->rect);
}

void Streamer::awaitFrames(double timeout) {
  if (!(timeout > 0)) timeout = 0;
  if (timeout > 3600) timeout = 3600;
  auto readNo = [this] {
    std::promise<int64_t> p;
    auto f = p.get_future();
    boost::asio::post(frameQ_, [this, &p] { p.set_value(frameNo()); });
    return f.get();
  };
  int64_t start = readNo();
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  while (Clock::now() < deadline && readNo() == start) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

// ---- reads ------------------------------------------------------------------

Rect Streamer::displayBounds() const {
  std::lock_guard g(geoMu_);
  return displayBounds_;
}
void Streamer::setDisplayBounds(Rect b) {
  std::lock_guard g(geoMu_);
  displayBounds_ = b;
}
double Streamer::pixelScale() const {
  std::lock_guard g(geoMu_);
  return pixelScale_;
}
Rect Streamer::windowFrame() const {
  std::lock_guard g(geoMu_);
  return windowFrame_;
}
Rect Streamer::view() {
  std::lock_guard l(lock_);
  return view_;
}
Rect Streamer::pending() const {
  std::lock_guard g(geoMu_);
  return pending_;
}
CaptureConfig Streamer::config() const {
  std::lock_guard g(geoMu_);
  return cfg_;
}
double Streamer::cap() const {
  std::lock_guard g(geoMu_);
  return cap_;
}
bool Streamer::paused() {
  std::lock_guard l(lock_);
  return paused_;
}
std::optional<uint32_t> Streamer::display() const {
  std::lock_guard g(geoMu_);
  return display_;
}

}  // namespace lumaric
