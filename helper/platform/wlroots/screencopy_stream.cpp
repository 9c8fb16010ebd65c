#include "platform/wlroots/screencopy_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv.h>
#include <wayland-client.h>

#include <wlr-screencopy-unstable-v1-client-protocol.h>

namespace lumaric {
namespace {

// How often a window target's place is read again while frames come (its
// moves damage the output, so a copy follows each).
constexpr auto kRelocateEvery = std::chrono::milliseconds(100);
// How often a window not shown now is looked for again.
constexpr int kHiddenPollMs = 250;

void screencopyGlobal(void* d, wl_registry*, uint32_t name, const char* iface, uint32_t version) {
  static_cast<ScreencopyStream*>(d)->onGlobal(name, iface, version);
}
void screencopyGlobalRemove(void* d, wl_registry*, uint32_t name) { static_cast<ScreencopyStream*>(d)->onGlobalRemove(name); }
const wl_registry_listener kScreencopyRegistry = {screencopyGlobal, screencopyGlobalRemove};

ScreencopyStream* self(void* d) { return static_cast<ScreencopyStream*>(d); }
void frBuffer(void* d, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
  self(d)->onBuffer(format, w, h, stride);
}
void frFlags(void* d, zwlr_screencopy_frame_v1*, uint32_t flags) { self(d)->onFlags(flags); }
void frReady(void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { self(d)->onReady(); }
void frFailed(void* d, zwlr_screencopy_frame_v1*) { self(d)->onFailed(); }
void frDamage(void* d, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  self(d)->onDamage(x, y, w, h);
}
void frDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frBufferDone(void* d, zwlr_screencopy_frame_v1*) { self(d)->onBufferDone(); }
const zwlr_screencopy_frame_v1_listener kFrame = {frBuffer, frFlags,  frReady,     frFailed,
                                                  frDamage, frDmabuf, frBufferDone};

PixelRect clipped(PixelRect r, int w, int h) {
  int x1 = std::min(r.x + r.width, w), y1 = std::min(r.y + r.height, h);
  r.x = std::max(r.x, 0), r.y = std::max(r.y, 0);
  r.width = x1 - r.x, r.height = y1 - r.y;
  return r;
}

}  // namespace

std::vector<PixelRect> regionDamage(const std::vector<PixelRect>& told, const PixelRect& region, int bufW, int bufH) {
  std::vector<PixelRect> out;
  if (region.isEmpty()) return out;
  // Output coordinates are in the output's pixels: the region's origin in
  // those is its points times the buffer's scale.
  const double fx = double(bufW) / region.width, fy = double(bufH) / region.height;
  const int ox = int(std::lround(region.x * fx)), oy = int(std::lround(region.y * fy));
  for (const PixelRect& r : told) {
    for (PixelRect c : {clipped(r, bufW, bufH), clipped({r.x - ox, r.y - oy, r.width, r.height}, bufW, bufH)})
      if (!c.isEmpty() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

ScreencopyStream::ScreencopyStream(WlrootsDisplays& displays, SwayWindows* windows, const ContentFilter& filter,
                                   const CaptureConfig& cfg, CaptureSink* sink)
    : displays_(displays), windows_(windows), filter_(filter), sink_(sink), cfg_(cfg) {
  if (!validCaptureSize(cfg_)) throw CaptureError("invalid output size");
  if (filter_.kind == ContentFilter::Kind::Window && !windows_)
    throw CaptureError("window capture needs sway's IPC (SWAYSOCK)");
  if (filter_.kind == ContentFilter::Kind::Window) {
    // Subscribed before the first look, so no close between them goes unseen.
    eventsFd_ = subscribeSwayEvents(windows_->ipc().path(), "[\"window\"]");
    if (eventsFd_ < 0) throw CaptureError("sway's IPC does not answer");
  }
  bool found = locate();
  if (!found && !stopReason_.empty()) {
    if (eventsFd_ >= 0) ::close(eventsFd_);
    throw CaptureError(filter_.kind == ContentFilter::Kind::Window ? "window not found" : "display not found");
  }
  stopReason_.clear();
  display_ = wl_display_connect(nullptr);
  if (!display_) {
    if (eventsFd_ >= 0) ::close(eventsFd_);
    throw CaptureError("cannot connect to the Wayland compositor");
  }
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kScreencopyRegistry, this);
  wl_display_roundtrip(display_);
  if (!manager_ || !shm_) {
    if (eventsFd_ >= 0) ::close(eventsFd_);
    wl_display_disconnect(display_);
    throw CaptureError("the compositor offers no screen copy");
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] {
    loop();
    pending_.end(stopReason_.empty() ? "the capture was stopped" : "the capture has ended");
  });
}

ScreencopyStream::~ScreencopyStream() {
  quit_ = true;
  uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
  }
  if (thread_.joinable()) thread_.join();
  cancelFrame();
  if (buffer_) wl_buffer_destroy(buffer_);
  if (shmAddr_) munmap(shmAddr_, shmSize_);
  if (output_) wl_output_destroy(output_);
  if (manager_) zwlr_screencopy_manager_v1_destroy(manager_);
  if (shm_) wl_shm_destroy(shm_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  if (eventsFd_ >= 0) ::close(eventsFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ScreencopyStream::onGlobal(uint32_t name, const char* iface, uint32_t version) {
  std::string_view i = iface;
  if (i == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, name, &wl_shm_interface, 1));
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    managerVersion_ = std::min(version, 3u);
    manager_ = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry_, name, &zwlr_screencopy_manager_v1_interface, managerVersion_));
  }
}

void ScreencopyStream::onGlobalRemove(uint32_t name) {
  if (!output_ || name != outputName_) return;
  cancelFrame();
  wl_output_destroy(output_);
  output_ = nullptr;
  outputName_ = 0;
  if (filter_.kind == ContentFilter::Kind::Display) stopReason_ = "the display is no longer available";
  windowStale_ = true;
}

void ScreencopyStream::updateConfiguration(const CaptureConfig& cfg, Done done) {
  if (!pending_.push(cfg, std::move(done))) return;
  uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
  }
}

void ScreencopyStream::applyPending() {
  if (pending_.apply(cfg_)) force_ = true;
  // A copy waiting for damage would keep the new configuration from showing
  // on a still screen: ask a plain one instead.
  if (force_ && frame_ && frameWithDamage_) cancelFrame();
}

bool ScreencopyStream::locate() {
  located_ = Clock::now();
  windowStale_ = false;
  std::vector<PlacedOutput> outputs = displays_.placed();
  std::optional<Source> next;
  if (filter_.kind == ContentFilter::Kind::Display) {
    for (const auto& o : outputs)
      if (o.out.id == filter_.id) next = Source{o, Rect{0, 0, o.bounds.width, o.bounds.height}, true};
    if (!next) {
      stopReason_ = "the display is no longer available";
      return false;
    }
  } else {
    auto views = windows_->views();
    if (!views) {
      stopReason_ = "sway's IPC does not answer";
      return false;
    }
    auto v = std::find_if(views->begin(), views->end(), [&](const SwayView& w) { return w.id == int64_t(filter_.id); });
    if (v == views->end()) {
      stopReason_ = "the window was closed";
      return false;
    }
    if (v->visible) {
      // The output holding the window's centre, else the one it overlaps most.
      Point c{v->frame.x + v->frame.width / 2, v->frame.y + v->frame.height / 2};
      const PlacedOutput* best = nullptr;
      double bestArea = 0;
      for (const auto& o : outputs) {
        double area = o.bounds.intersection(v->frame).width * o.bounds.intersection(v->frame).height;
        if (o.bounds.contains(c)) area += 1e12;
        if (area > bestArea) best = &o, bestArea = area;
      }
      if (best) {
        Rect on = best->bounds.intersection(v->frame);
        if (!on.isEmpty())
          next = Source{*best, Rect{on.x - best->bounds.x, on.y - best->bounds.y, on.width, on.height}, false};
      }
    }
  }
  bool moved = next.has_value() != source_.has_value() ||
               (next && (next->output.out.id != source_->output.out.id || next->region != source_->region ||
                         next->output.out.scale != source_->output.out.scale));
  if (moved) {
    source_ = next;
    force_ = true;
    if (frame_) cancelFrame();
  }
  return source_.has_value();
}

void ScreencopyStream::cancelFrame() {
  if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
  frame_ = nullptr;
  frameReady_ = frameFailed_ = false;
}

void ScreencopyStream::request() {
  if (!source_ || frame_) return;
  uint32_t want = source_->output.out.id;
  if (!output_ || outputName_ != want) {
    if (output_) wl_output_destroy(output_);
    output_ = static_cast<wl_output*>(wl_registry_bind(registry_, want, &wl_output_interface, 1));
    outputName_ = want;
  }
  int32_t overlay = cfg_.showsCursor ? 1 : 0;
  if (source_->whole) {
    frame_ = zwlr_screencopy_manager_v1_capture_output(manager_, overlay, output_);
  } else {
    const Rect& r = source_->region;
    int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
    int x1 = int(std::ceil(r.maxX())), y1 = int(std::ceil(r.maxY()));
    frame_ = zwlr_screencopy_manager_v1_capture_output_region(manager_, overlay, output_, x0, y0, x1 - x0, y1 - y0);
    frameRegion_ = {x0, y0, x1 - x0, y1 - y0};
  }
  zwlr_screencopy_frame_v1_add_listener(frame_, &kFrame, this);
  frameSource_ = source_;
  // Damage is told against the previous copy: only then does it describe
  // what changed in the picture the converter keeps.
  frameWithDamage_ = !force_ && converterValid_ && managerVersion_ >= 2;
  force_ = false;
  offered_.clear();
  damage_.clear();
  yInvert_ = false;
  frameReady_ = frameFailed_ = false;
  wl_display_flush(display_);
}

void ScreencopyStream::onBuffer(uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
  offered_.push_back({format, int(w), int(h), int(stride)});
  if (managerVersion_ < 3) onBufferDone();  // before version 3 one buffer event is all
}

void ScreencopyStream::onBufferDone() {
  if (!frame_) return;
  auto it = std::find_if(offered_.begin(), offered_.end(), [](const BufferInfo& b) {
    return b.format == WL_SHM_FORMAT_XRGB8888 || b.format == WL_SHM_FORMAT_ARGB8888;
  });
  if (it == offered_.end()) {
    stopReason_ = "the compositor offers no 32-bit RGB copy";
    return;
  }
  if (!ensureBuffer(it->format, it->width, it->height, it->stride)) {
    stopReason_ = "no shared memory for the copy";
    return;
  }
  if (frameWithDamage_)
    zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_);
  else
    zwlr_screencopy_frame_v1_copy(frame_, buffer_);
}

void ScreencopyStream::onFlags(uint32_t flags) { yInvert_ = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0; }

void ScreencopyStream::onDamage(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  damage_.push_back({int(x), int(y), int(w), int(h)});
}

void ScreencopyStream::onReady() { frameReady_ = true; }
void ScreencopyStream::onFailed() { frameFailed_ = true; }

bool ScreencopyStream::ensureBuffer(uint32_t format, int w, int h, int stride) {
  if (buffer_ && bufferInfo_.format == format && bufferInfo_.width == w && bufferInfo_.height == h &&
      bufferInfo_.stride == stride)
    return true;
  if (buffer_) wl_buffer_destroy(buffer_);
  buffer_ = nullptr;
  if (shmAddr_) munmap(shmAddr_, shmSize_);
  shmAddr_ = nullptr;
  converterValid_ = false;
  size_t size = size_t(stride) * h;
  int fd = memfd_create("lumaric-screencopy", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, off_t(size)) != 0) {
    ::close(fd);
    return false;
  }
  void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (addr == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(size));
  buffer_ = wl_shm_pool_create_buffer(pool, 0, w, h, stride, format);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  shmAddr_ = static_cast<uint8_t*>(addr);
  shmSize_ = size;
  bufferInfo_ = {format, w, h, stride};
  return true;
}

void ScreencopyStream::deliver() {
  const bool withDamage = frameWithDamage_;
  zwlr_screencopy_frame_v1_destroy(frame_);
  frame_ = nullptr;
  frameReady_ = false;
  if (!frameSource_) return;
  CapturedFrame f;
  f.ptsValue = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  f.ptsScale = 1000000;
  // A new source size is told before the picture of that size is converted,
  // so the sink's answer (a new output size) is in force for it.
  int w = int(std::lround(frameSource_->region.width)), h = int(std::lround(frameSource_->region.height));
  if (w != reportedW_ || h != reportedH_) {
    bool first = reportedW_ == 0 && reportedH_ == 0;
    reportedW_ = w, reportedH_ = h;
    if (!first) {
      sink_->onResize(Size{double(w), double(h)});
      applyPending();
    }
  }
  auto pb = pool_.acquire(cfg_.width, cfg_.height, cfg_.queueDepth);
  if (!pb) {
    force_ = true;  // every buffer still in use: the next copy redoes everything
    return;
  }
  const BufferInfo& b = bufferInfo_;
  const uint8_t* pixels = shmAddr_;
  std::vector<PixelRect> changed =
      frameSource_->whole ? damage_ : regionDamage(damage_, frameRegion_, b.width, b.height);
  if (yInvert_) {
    flipped_.resize(size_t(b.stride) * b.height);
    for (int y = 0; y < b.height; ++y)
      std::memcpy(flipped_.data() + size_t(y) * b.stride, shmAddr_ + size_t(b.height - 1 - y) * b.stride,
                  size_t(b.stride));
    pixels = flipped_.data();
    for (auto& r : changed) r.y = b.height - r.y - r.height;
  }
  // The part to show, in buffer pixels: a display stream's source rectangle.
  int x0 = 0, y0 = 0, cw = b.width, ch = b.height;
  if (filter_.kind == ContentFilter::Kind::Display && cfg_.sourceRect) {
    double fx = b.width / frameSource_->region.width, fy = b.height / frameSource_->region.height;
    Rect area{0, 0, frameSource_->region.width, frameSource_->region.height};
    Rect src = cfg_.sourceRect->intersection(area);
    if (!src.isEmpty()) {
      x0 = std::clamp(int(std::floor(src.x * fx)), 0, b.width - 1);
      y0 = std::clamp(int(std::floor(src.y * fy)), 0, b.height - 1);
      cw = std::clamp(int(std::ceil(src.maxX() * fx)), x0 + 1, b.width) - x0;
      ch = std::clamp(int(std::ceil(src.maxY() * fy)), y0 + 1, b.height) - y0;
    }
  }
  for (auto& r : changed) r.x -= x0, r.y -= y0;
  bool partial = withDamage && converterValid_ && !force_;
  f.tag = cfg_.tag;
  const PixelBuffer* pic = converter_.update(pixels + size_t(y0) * b.stride + size_t(x0) * 4, b.stride, cw, ch,
                                             cfg_.width, cfg_.height, partial ? &changed : nullptr);
  if (!pic) return;
  converterValid_ = true;
  libyuv::I420Copy(pic->plane[0], pic->stride[0], pic->plane[1], pic->stride[1], pic->plane[2], pic->stride[2],
                   pb->plane[0], pb->stride[0], pb->plane[1], pb->stride[1], pb->plane[2], pb->stride[2], pb->width,
                   pb->height);
  f.pb = pb;
  f.status = int64_t(FrameStatus::Complete);
  sink_->onFrame(std::move(f));
}

bool ScreencopyStream::readWindowEvents() {
  std::vector<nlohmann::json> events;
  bool open = readSwayEvents(eventsFd_, eventsBuf_, events);
  for (const auto& e : events) {
    auto con = e.find("container");
    if (con == e.end() || !con->is_object()) continue;
    bool ours = con->value("id", int64_t(-1)) == int64_t(filter_.id);
    if (ours && e.value("change", "") == "close") {
      stopReason_ = "the window was closed";
      return false;
    }
    windowStale_ = true;  // any window's change may move, cover or show ours
  }
  if (!open) stopReason_ = "sway's IPC connection was lost";
  return open;
}

void ScreencopyStream::loop() {
  const bool window = filter_.kind == ContentFilter::Kind::Window;
  auto failedAt = Clock::time_point{};
  for (;;) {
    if (quit_) return;
    applyPending();
    if (window && (windowStale_ || (frameReady_ && Clock::now() - located_ >= kRelocateEvery))) locate();
    if (!stopReason_.empty()) {
      sink_->onStop(stopReason_);
      return;
    }
    if (frameReady_) {
      deliver();
      lastCopy_ = Clock::now();
      continue;
    }
    if (frameFailed_) {
      // The output went away or changed under the copy: look again shortly.
      cancelFrame();
      failedAt = Clock::now();
      windowStale_ = window;
      if (!window) locate();
      force_ = true;
      continue;
    }
    int timeoutMs = -1;
    if (!frame_ && source_) {
      auto now = Clock::now();
      auto due = std::max(lastCopy_ + captureInterval(cfg_), failedAt + std::chrono::milliseconds(100));
      if (now >= due) {
        request();
        continue;
      }
      timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    } else if (window && !source_) {
      timeoutMs = kHiddenPollMs;  // shown again without an event of its own (its workspace came back)
      windowStale_ = true;
    }
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    pollfd fds[3] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}, {eventsFd_, POLLIN, 0}};
    ::poll(fds, eventsFd_ >= 0 ? 3 : 2, timeoutMs);
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (wl_display_read_events(display_) < 0) stopReason_ = "the connection to the compositor was lost";
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) stopReason_ = "the connection to the compositor was lost";
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      if (::read(wakeFd_, &v, sizeof v) < 0) {
      }
    }
    if (eventsFd_ >= 0 && (fds[2].revents & (POLLIN | POLLERR | POLLHUP))) readWindowEvents();
  }
}

}  // namespace lumaric
