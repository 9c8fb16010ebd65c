#include "platform/gnome/pipewire_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <string>
#include <vector>

#include <libyuv.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "platform/capture_support.h"
#include "platform/frame_converter.h"

namespace lumaric {
namespace {

constexpr const char* kScStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr auto kStartTimeout = std::chrono::seconds(5);
// A stream without a first picture this long after it began streaming is
// connected again, at most this many times.
constexpr long kFirstPictureWaitNs = 500000000;
constexpr int kMaxReconnects = 8;
// mutter's cursor sprites are at most 384x384 (a 48-pixel theme at scale 8).
constexpr int kMaxCursor = 384;
constexpr size_t cursorMetaSize(int w, int h) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(w) * size_t(h) * 4;
}

}  // namespace

void CursorTracker::set(Point p) {
  std::lock_guard g(mu_);
  pos_ = p;
}
void CursorTracker::streamStarted() {
  std::lock_guard g(mu_);
  ++streams_;
}
void CursorTracker::streamEnded() {
  std::lock_guard g(mu_);
  if (--streams_ == 0) pos_.reset();
}
std::optional<Point> CursorTracker::position(const std::function<std::optional<Point>()>& fallback) {
  {
    std::lock_guard g(mu_);
    if (streams_ == 0 || pos_) return streams_ > 0 ? pos_ : std::nullopt;
  }
  auto p = fallback();
  std::lock_guard g(mu_);
  if (!pos_ && streams_ > 0) pos_ = p;
  return pos_;
}

std::vector<PixelRect> compareTiles(const uint8_t* now, int nowStride, uint8_t* kept, int keptStride, int w, int h,
                                    int tile) {
  std::vector<PixelRect> out;
  for (int ty = 0; ty < h; ty += tile) {
    int th = std::min(tile, h - ty);
    PixelRect run{};
    for (int tx = 0; tx < w; tx += tile) {
      int tw = std::min(tile, w - tx);
      size_t bytes = size_t(tw) * 4;
      bool changed = false;
      for (int y = ty; y < ty + th && !changed; ++y)
        changed = std::memcmp(now + size_t(y) * nowStride + size_t(tx) * 4, kept + size_t(y) * keptStride + size_t(tx) * 4,
                              bytes) != 0;
      if (changed) {
        for (int y = ty; y < ty + th; ++y)
          std::memcpy(kept + size_t(y) * keptStride + size_t(tx) * 4, now + size_t(y) * nowStride + size_t(tx) * 4, bytes);
        if (run.width > 0 && run.x + run.width == tx)
          run.width += tw;
        else {
          if (run.width > 0) out.push_back(run);
          run = {tx, ty, tw, th};
        }
      }
    }
    if (run.width > 0) out.push_back(run);
  }
  return out;
}

namespace {

class PipewireStream : public CaptureStream {
 public:
  PipewireStream(GnomeBus& bus, CursorTracker& cursor, const ContentFilter& filter, const CaptureConfig& cfg,
                 CaptureSink* sink, std::optional<GnomeMonitor> monitor, uint64_t windowId)
      : bus_(bus), cursor_(cursor), filter_(filter), cfg_(cfg), sink_(sink), monitor_(std::move(monitor)) {
    if (!validCaptureSize(cfg_)) throw CaptureError("invalid output size");
    metadataCursor_ = filter_.kind == ContentFilter::Kind::Display && !cfg_.showsCursor;
    try {
      openSession(windowId);
      openPipewire();
    } catch (...) {
      teardown();
      throw;
    }
    if (metadataCursor_) cursor_.streamStarted();
  }

  ~PipewireStream() override {
    quitting_ = true;
    teardown();
    if (metadataCursor_) cursor_.streamEnded();
    pending_.end("the capture was stopped");
  }

  void updateConfiguration(const CaptureConfig& cfg, std::function<void(std::optional<std::string>)> done) override {
    if (!pending_.push(cfg, std::move(done))) return;
    if (loop_) pw_loop_signal_event(pw_thread_loop_get_loop(loop_), wake_);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void openSession(uint64_t windowId) {
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    std::string error;
    Variant s = bus_.call(kSc, "/org/gnome/Mutter/ScreenCast", kSc, "CreateSession", g_variant_new("(a{sv})", &none),
                          "(o)", &error);
    if (!s) throw CaptureError("mutter's screen cast refused a session: " + error);
    const char* path = nullptr;
    g_variant_get(s.get(), "(&o)", &path);
    session_ = path;
    closedSub_ = bus_.subscribe(nullptr, kScSession, "Closed", session_.c_str(), [this](GVariant*) {
      closed_ = true;
      if (loop_) pw_loop_signal_event(pw_thread_loop_get_loop(loop_), wake_);
    });
    GVariantBuilder p;
    g_variant_builder_init(&p, G_VARIANT_TYPE("a{sv}"));
    // 0 hidden, 1 drawn in, 2 as metadata.
    uint32_t cursorMode = cfg_.showsCursor ? 1 : (metadataCursor_ ? 2 : 0);
    g_variant_builder_add(&p, "{sv}", "cursor-mode", g_variant_new_uint32(cursorMode));
    Variant st;
    if (filter_.kind == ContentFilter::Kind::Display) {
      st = bus_.call(kSc, session_.c_str(), kScSession, "RecordMonitor",
                     g_variant_new("(sa{sv})", monitor_->connector.c_str(), &p), "(o)", &error);
    } else {
      g_variant_builder_add(&p, "{sv}", "window-id", g_variant_new_uint64(windowId));
      st = bus_.call(kSc, session_.c_str(), kScSession, "RecordWindow", g_variant_new("(a{sv})", &p), "(o)", &error);
    }
    if (!st) throw CaptureError(filter_.kind == ContentFilter::Kind::Window ? "window not found" : "display not found");
    g_variant_get(st.get(), "(&o)", &path);
    stream_ = path;
    addedSub_ = bus_.subscribe(nullptr, kScStream, "PipeWireStreamAdded", stream_.c_str(), [this](GVariant* v) {
      std::lock_guard g(mu_);
      g_variant_get(v, "(u)", &node_);
      nodeKnown_ = true;
      cv_.notify_all();
    });
    if (!bus_.call(kSc, session_.c_str(), kScSession, "Start", nullptr, nullptr, &error))
      throw CaptureError("mutter's screen cast did not start: " + error);
    std::unique_lock g(mu_);
    if (!cv_.wait_for(g, kStartTimeout, [&] { return nodeKnown_; }))
      throw CaptureError("mutter's screen cast gave no PipeWire stream");
  }

  void openPipewire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    loop_ = pw_thread_loop_new("lumaric-capture", nullptr);
    if (!loop_) throw CaptureError("no PipeWire loop");
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_) throw CaptureError("no PipeWire context");
    pw_loop* l = pw_thread_loop_get_loop(loop_);
    wake_ = pw_loop_add_event(l, [](void* d, uint64_t) { static_cast<PipewireStream*>(d)->onWake(); }, this);
    timer_ = pw_loop_add_timer(l, [](void* d, uint64_t) { static_cast<PipewireStream*>(d)->onTimer(); }, this);
    firstPicture_ =
        pw_loop_add_timer(l, [](void* d, uint64_t) { static_cast<PipewireStream*>(d)->onFirstPictureDue(); }, this);
    if (pw_thread_loop_start(loop_) < 0) throw CaptureError("the PipeWire loop did not start");
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
      pw_thread_loop_unlock(loop_);
      throw CaptureError("PipeWire does not answer");
    }
    stream_pw_ = pw_stream_new(core_, "lumaric-capture",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = [](void* d, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<PipewireStream*>(d)->onState(state, error);
      };
      e.param_changed = [](void* d, uint32_t id, const spa_pod* param) {
        static_cast<PipewireStream*>(d)->onParam(id, param);
      };
      e.process = [](void* d) { static_cast<PipewireStream*>(d)->onProcess(); };
      return e;
    }();
    pw_stream_add_listener(stream_pw_, &listener_, &events, this);
    int r = connectStream();
    pw_thread_loop_unlock(loop_);
    if (r < 0) throw CaptureError("the PipeWire stream did not connect");
    std::unique_lock g(mu_);
    if (!cv_.wait_for(g, kStartTimeout, [&] { return streaming_ || !failure_.empty(); }))
      throw CaptureError("the PipeWire stream did not start");
    if (!failure_.empty()) throw CaptureError("the PipeWire stream failed: " + failure_);
  }

  // Asks for the node's pictures (on the PipeWire thread, or under its lock).
  int connectStream() {
    uint8_t buf[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
    spa_rectangle defSize{1024, 768}, minSize{1, 1}, maxSize{16384, 16384};
    int fps = int(cfg_.fps > 0 ? std::min<int64_t>(cfg_.fps, 60) : 60);
    spa_fraction rate0{0, 1}, defRate{uint32_t(fps), 1}, minRate{0, 1}, maxRate{uint32_t(fps), 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate0), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
    return pw_stream_connect(stream_pw_, PW_DIRECTION_INPUT, node_,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  }

  // mutter records a first picture when the stream starts, and drops it when
  // no buffer is free yet (on a busy machine): a still window then sends
  // nothing. Without a picture half a second after streaming began, the stream
  // is connected again, which makes mutter start it (and record) again.
  void onFirstPictureDue() {
    if (keptW_ > 0 || stopped_ || quitting_ || reconnects_ >= kMaxReconnects) return;
    ++reconnects_;
    reconnecting_ = true;
    pw_stream_disconnect(stream_pw_);
    if (connectStream() < 0) return;
    armFirstPicture();
  }

  void armFirstPicture() {
    timespec t{0, kFirstPictureWaitNs};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), firstPicture_, &t, nullptr, false);
  }

  void teardown() {
    bus_.unsubscribe(addedSub_);
    bus_.unsubscribe(closedSub_);
    addedSub_ = closedSub_ = 0;
    if (loop_) {
      pw_thread_loop_lock(loop_);
      if (stream_pw_) {
        spa_hook_remove(&listener_);
        pw_stream_disconnect(stream_pw_);
        pw_stream_destroy(stream_pw_);
        stream_pw_ = nullptr;
      }
      if (core_) pw_core_disconnect(core_);
      core_ = nullptr;
      pw_thread_loop_unlock(loop_);
      pw_thread_loop_stop(loop_);
      if (wake_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), wake_);
      if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
      if (firstPicture_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), firstPicture_);
      wake_ = timer_ = firstPicture_ = nullptr;
      if (context_) pw_context_destroy(context_);
      context_ = nullptr;
      pw_thread_loop_destroy(loop_);
      loop_ = nullptr;
    }
    if (!session_.empty()) bus_.call(kSc, session_.c_str(), kScSession, "Stop", nullptr, nullptr, nullptr, 2000);
    session_.clear();
  }

  // On the PipeWire thread from here on.
  void onState(pw_stream_state state, const char* error) {
    bool ended = false;
    {
      std::lock_guard g(mu_);
      if (state == PW_STREAM_STATE_STREAMING) {
        if (!streaming_) armFirstPicture();
        streaming_ = true;
        reconnecting_ = false;
      } else if (state == PW_STREAM_STATE_ERROR) {
        failure_ = error ? error : "error";
      } else if (state == PW_STREAM_STATE_UNCONNECTED && streaming_ && !reconnecting_) {
        failure_ = "the stream was closed";
      }
      cv_.notify_all();
      ended = !failure_.empty() && streaming_;
    }
    if (ended) stopOnce();
  }

  void stopOnce() {
    if (stopped_ || quitting_) return;
    stopped_ = true;
    sink_->onStop(filter_.kind == ContentFilter::Kind::Window ? "the window was closed"
                                                             : "the display is no longer available");
    pending_.end("the capture has ended");
  }

  void onParam(uint32_t id, const spa_pod* param) {
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    width_ = int(info.size.width);
    height_ = int(info.size.height);
    uint8_t buf[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64, 64)), int(cursorMetaSize(1, 1)),
                                 int(cursorMetaSize(kMaxCursor, kMaxCursor)))));
    pw_stream_update_params(stream_pw_, params, 4);
  }

  void readCursor(spa_buffer* buf) {
    auto* c = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!c || !spa_meta_cursor_is_valid(c) || !monitor_) return;
    cursor_.set(Point{monitor_->bounds.x + c->position.x, monitor_->bounds.y + c->position.y});
  }

  void onProcess() {
    pw_buffer* b = nullptr;
    while (pw_buffer* n = pw_stream_dequeue_buffer(stream_pw_)) {
      if (b) {
        // An older picture of a stream that changes whole (as far as the
        // kept copy knows) still has its changes: fold them in first.
        take(b->buffer);
        pw_stream_queue_buffer(stream_pw_, b);
      }
      b = n;
    }
    if (!b) return;
    take(b->buffer);
    pw_stream_queue_buffer(stream_pw_, b);
    deliverWhenDue();
  }

  // Folds a picture into the kept copy, noting what changed.
  void take(spa_buffer* buf) {
    if (metadataCursor_) readCursor(buf);
    if (buf->n_datas < 1) return;
    spa_data& d = buf->datas[0];
    if (!d.data || !d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return;
    int w = width_, h = height_;
    int x0 = 0, y0 = 0;
    auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (crop && spa_meta_region_is_valid(crop)) {
      x0 = std::clamp(crop->region.position.x, 0, std::max(w - 1, 0));
      y0 = std::clamp(crop->region.position.y, 0, std::max(h - 1, 0));
      w = std::min(int(crop->region.size.width), w - x0);
      h = std::min(int(crop->region.size.height), h - y0);
    }
    if (w <= 0 || h <= 0) return;
    int stride = d.chunk->stride > 0 ? d.chunk->stride : width_ * 4;
    if (size_t(d.chunk->offset) + size_t(stride) * size_t(y0 + h) > d.maxsize) return;
    const uint8_t* src = static_cast<const uint8_t*>(d.data) + d.chunk->offset + size_t(y0) * stride + size_t(x0) * 4;
    if (w != keptW_ || h != keptH_) {
      keptW_ = w, keptH_ = h;
      kept_.assign(size_t(w) * h * 4, 0);
      for (int y = 0; y < h; ++y) std::memcpy(kept_.data() + size_t(y) * w * 4, src + size_t(y) * stride, size_t(w) * 4);
      whole_ = true;
      changed_.clear();
      return;
    }
    auto rects = compareTiles(src, stride, kept_.data(), w * 4, w, h);
    changed_.insert(changed_.end(), rects.begin(), rects.end());
  }

  bool hasNews() const { return whole_ || !changed_.empty(); }

  void deliverWhenDue() {
    if (!hasNews() || keptW_ == 0) return;
    auto due = last_ + captureInterval(cfg_);
    auto now = Clock::now();
    if (now < due) {
      if (!timerArmed_) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count();
        timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &t, nullptr, false);
        timerArmed_ = true;
      }
      return;
    }
    deliver();
  }

  void onTimer() {
    timerArmed_ = false;
    deliverWhenDue();
  }

  void onWake() {
    if (closed_) {
      stopOnce();
      return;
    }
    if (pending_.apply(cfg_) && keptW_ > 0) {
      whole_ = true;  // the new configuration shows at once, still screen or not
      deliver();
    }
  }

  void deliver() {
    if (stopped_) return;
    last_ = Clock::now();
    if (keptW_ != reportedW_ || keptH_ != reportedH_) {
      bool first = reportedW_ == 0;
      reportedW_ = keptW_, reportedH_ = keptH_;
      if (!first) {
        sink_->onResize(Size{double(keptW_), double(keptH_)});
        if (pending_.apply(cfg_)) whole_ = true;
      }
    }
    auto pb = pool_.acquire(cfg_.width, cfg_.height, cfg_.queueDepth);
    if (!pb) {
      whole_ = true;  // every buffer is still in use: the next one is redone whole
      return;
    }
    // The part to show: a display stream's source rectangle.
    int x0 = 0, y0 = 0, cw = keptW_, ch = keptH_;
    if (filter_.kind == ContentFilter::Kind::Display && cfg_.sourceRect && monitor_) {
      double fx = keptW_ / monitor_->bounds.width, fy = keptH_ / monitor_->bounds.height;
      Rect src = cfg_.sourceRect->intersection(Rect{0, 0, monitor_->bounds.width, monitor_->bounds.height});
      if (!src.isEmpty()) {
        x0 = std::clamp(int(std::floor(src.x * fx)), 0, keptW_ - 1);
        y0 = std::clamp(int(std::floor(src.y * fy)), 0, keptH_ - 1);
        cw = std::clamp(int(std::ceil(src.maxX() * fx)), x0 + 1, keptW_) - x0;
        ch = std::clamp(int(std::ceil(src.maxY() * fy)), y0 + 1, keptH_) - y0;
      }
    }
    std::vector<PixelRect> changed = changed_;
    for (auto& r : changed) r.x -= x0, r.y -= y0;
    bool partial = !whole_ && convertedOnce_ && x0 == cropX_ && y0 == cropY_;
    cropX_ = x0, cropY_ = y0;
    const PixelBuffer* pic = converter_.update(kept_.data() + size_t(y0) * keptW_ * 4 + size_t(x0) * 4, keptW_ * 4, cw,
                                               ch, cfg_.width, cfg_.height, partial ? &changed : nullptr);
    whole_ = false;
    changed_.clear();
    if (!pic) return;
    convertedOnce_ = true;
    libyuv::I420Copy(pic->plane[0], pic->stride[0], pic->plane[1], pic->stride[1], pic->plane[2], pic->stride[2],
                     pb->plane[0], pb->stride[0], pb->plane[1], pb->stride[1], pb->plane[2], pb->stride[2], pb->width,
                     pb->height);
    CapturedFrame f;
    f.ptsValue = std::chrono::duration_cast<std::chrono::microseconds>(last_.time_since_epoch()).count();
    f.ptsScale = 1000000;
    f.pb = pb;
    f.status = int64_t(FrameStatus::Complete);
    f.tag = cfg_.tag;
    sink_->onFrame(std::move(f));
  }

  GnomeBus& bus_;
  CursorTracker& cursor_;
  const ContentFilter filter_;
  CaptureConfig cfg_;
  CaptureSink* const sink_;
  const std::optional<GnomeMonitor> monitor_;
  bool metadataCursor_ = false;

  std::string session_, stream_;
  unsigned addedSub_ = 0, closedSub_ = 0;
  std::atomic<bool> closed_{false}, quitting_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  uint32_t node_ = 0;
  bool nodeKnown_ = false, streaming_ = false;
  std::string failure_;

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_pw_ = nullptr;
  spa_hook listener_{};
  spa_source* wake_ = nullptr;
  spa_source* timer_ = nullptr;
  bool timerArmed_ = false;
  spa_source* firstPicture_ = nullptr;
  int reconnects_ = 0;
  bool reconnecting_ = false;

  int width_ = 0, height_ = 0;           // negotiated
  std::vector<uint8_t> kept_;            // the last picture, packed BGRx
  int keptW_ = 0, keptH_ = 0;
  std::vector<PixelRect> changed_;       // since the last delivery
  bool whole_ = true;
  bool convertedOnce_ = false;
  int cropX_ = 0, cropY_ = 0;
  int reportedW_ = 0, reportedH_ = 0;
  Clock::time_point last_{};
  bool stopped_ = false;
  FrameConverter converter_;
  FramePool pool_;
  PendingConfigurations pending_;
};

}  // namespace

ShareableContent GnomeCapture::shareableContent() {
  auto monitors = displays_.monitors();
  if (monitors.empty()) throw CaptureError("mutter's display configuration does not answer");
  ShareableContent c;
  for (const auto& m : monitors) c.displays.push_back({m.id, m.bounds});
  if (windows_)
    if (auto ws = windows_->windows())
      for (const auto& w : *ws)
        if (w.shown && w.layer >= 0) c.windows.push_back({w.number, w.frame});
  return c;
}

std::unique_ptr<CaptureStream> GnomeCapture::start(const ContentFilter& filter, const CaptureConfig& cfg,
                                                   CaptureSink* sink) {
  if (!validCaptureSize(cfg)) throw CaptureError("invalid output size");
  if (filter.kind == ContentFilter::Kind::Display) {
    auto m = displays_.monitor(filter.id);
    if (!m) throw CaptureError("display not found");
    return std::make_unique<PipewireStream>(bus_, cursor_, filter, cfg, sink, m, 0);
  }
  if (!windows_) throw CaptureError("window capture needs the GNOME Shell extension");
  auto w = windows_->window(filter.id);
  if (!w || !w->id) throw CaptureError("window not found");
  return std::make_unique<PipewireStream>(bus_, cursor_, filter, cfg, sink, std::nullopt, w->id);
}

}  // namespace lumaric
