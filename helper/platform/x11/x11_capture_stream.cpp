#include "platform/x11/x11_capture_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <libyuv.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "platform/capture_support.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display_layout.h"

namespace lumaric {
namespace {

template <class T>
XReply<T> reply(T* r) {
  return XReply<T>(r);
}

bool checked(xcb_connection_t* c, xcb_void_cookie_t ck) {
  xcb_generic_error_t* e = xcb_request_check(c, ck);
  if (!e) return true;
  free(e);
  return false;
}

xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w, xcb_window_t root) {
  for (int depth = 0; depth < 64; ++depth) {
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree) return 0;
    if (tree->parent == root || tree->parent == 0) return w;
    w = tree->parent;
  }
  return w;
}

}  // namespace

X11CaptureStream::X11CaptureStream(X11Connection& layout, const ContentFilter& filter, const CaptureConfig& cfg,
                                   CaptureSink* sink)
    : layout_(layout), filter_(filter), sink_(sink), cfg_(cfg) {
  if (!validCaptureSize(cfg_)) throw CaptureError("invalid output size");
  int screen = 0;
  c_ = connectX(nullptr, &screen);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    throw CaptureError("cannot open the X display");
  }
  const xcb_setup_t* setup = xcb_get_setup(c_);
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;

  auto shm = reply(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
  haveShm_ = shm != nullptr;
  auto dmg = reply(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
  haveDamage_ = dmg != nullptr;
  if (haveDamage_) damageEvent_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event;
  auto fix = reply(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
  haveXfixes_ = fix != nullptr;

  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // A window's popups and dialogs come and go as children of the root.
  if (filter_.kind == ContentFilter::Kind::Window) mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
  // Every client's resource ids share the bits outside this mask.
  clientMask_ = ~setup->resource_id_mask;
  clientBase_ = filter_.id & clientMask_;
  try {
    if (filter_.kind == ContentFilter::Kind::Window) {
      setUpWindow();
    } else {
      DisplayLayout l = readDisplayLayout(layout_);
      bool found = false;
      for (const auto& d : l.displays)
        if (d.id == filter_.id) displayRoot_ = d.rootRect, found = true;
      if (!found) throw CaptureError("display not found");
      layoutStale_ = false;
      if (haveDamage_) {
        damage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      }
    }
  } catch (...) {
    xcb_disconnect(c_);
    throw;
  }
  xcb_flush(c_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] {
    loop();
    pending_.end(stopReason_.empty() ? "the capture was stopped" : "the capture has ended");
  });
}

X11CaptureStream::~X11CaptureStream() {
  quit_ = true;
  uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
  }
  if (thread_.joinable()) thread_.join();
  if (shmAddr_) shmdt(shmAddr_);
  if (c_) xcb_disconnect(c_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void X11CaptureStream::setUpWindow() {
  auto comp = reply(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
  if (!comp) throw CaptureError("the Composite extension is missing");
  xcb_window_t client = filter_.id;
  auto attrs = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, client), nullptr));
  if (!attrs) throw CaptureError("window not found");
  top_ = topLevelOf(c_, client, root_);
  if (!top_) throw CaptureError("window not found");
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, client, XCB_CW_EVENT_MASK, &mask);
  if (top_ != client) xcb_change_window_attributes(c_, top_, XCB_CW_EVENT_MASK, &mask);
  // Off-screen storage for the window, so covered parts come out whole.
  xcb_composite_redirect_window(c_, top_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  if (haveDamage_) {
    if (damage_) xcb_damage_destroy(c_, damage_);
    damage_ = xcb_generate_id(c_);
    xcb_damage_create(c_, damage_, top_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  }
  pixmapStale_ = true;
  force_ = true;
}

void X11CaptureStream::updateConfiguration(const CaptureConfig& cfg,
                                           std::function<void(std::optional<std::string>)> done) {
  if (!pending_.push(cfg, std::move(done))) return;
  uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
  }
}

// Applies the waiting configurations in call order (the last valid one
// stays); each call is answered for itself.
void X11CaptureStream::applyPending() {
  if (pending_.apply(cfg_)) force_ = true;
}

bool X11CaptureStream::drainEvents() {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
    uint8_t type = ev->response_type & 0x7f;
    if (haveDamage_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
      damaged_ = true;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      if (e->window == root_) layoutStale_ = true, force_ = true;
      // A child of the root moved, changed size or stacking: popups may have too.
      if (e->event == root_ && e->window != root_ && top_) popupsStale_ = true, damaged_ = true;
      if (top_ && e->window == top_ && (e->width != topW_ || e->height != topH_)) pixmapStale_ = true, force_ = true;
    } else if (type == XCB_MAP_NOTIFY) {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      if (top_ && e->window == top_) pixmapStale_ = true, force_ = true;
      if (top_ && e->event == root_) popupsStale_ = true, damaged_ = true;
    } else if (type == XCB_UNMAP_NOTIFY) {
      auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (top_ && e->event == root_) popupsStale_ = true, damaged_ = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (top_ && e->event == root_) popupsStale_ = true, damaged_ = true;
      if (top_ && (e->window == filter_.id || e->window == top_)) stopReason_ = "the window was closed";
    } else if (type == XCB_REPARENT_NOTIFY) {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
      if (top_ && e->window == filter_.id) {
        try {
          setUpWindow();
        } catch (const CaptureError&) {
          stopReason_ = "the window was closed";
        }
      }
    }
    free(ev);
    if (!stopReason_.empty()) return false;
  }
  if (xcb_connection_has_error(c_)) {
    stopReason_ = "the connection to the X server was lost";
    return false;
  }
  return true;
}

void X11CaptureStream::loop() {
  for (;;) {
    if (quit_) return;
    // Events xcb read while waiting for a reply are in its queue, not on the
    // socket: drained before every poll.
    if (!drainEvents()) {
      sink_->onStop(stopReason_);
      return;
    }
    applyPending();
    int timeoutMs = -1;  // nothing to grab: sleep until the server or a caller speaks
    if (damaged_ || force_ || !haveDamage_) {
      auto now = Clock::now();
      auto due = lastGrab_ + captureInterval(cfg_);
      if (now >= due) {
        // Keep the cadence under steady damage; start afresh after a pause.
        lastGrab_ = now - due < captureInterval(cfg_) ? due : now;
        tick();
        if (!stopReason_.empty()) {
          sink_->onStop(stopReason_);
          return;
        }
        continue;
      }
      timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      if (::read(wakeFd_, &v, sizeof v) < 0) {
      }
    }
  }
}

void X11CaptureStream::tick() {
  CapturedFrame f;
  f.ptsValue = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  f.ptsScale = 1000000;
  // Idle ticks are not handed on: intake would drop them, and a still screen
  // should cost no thread wake-ups.
  if (!damaged_ && !force_) return;
  // A new source size is read before the grab, so the sink's answer to it
  // (a new output size) is in force for this very grab.
  if (refreshSource()) applyPending();
  if (!stopReason_.empty()) return;
  auto pb = pool_.acquire(cfg_.width, cfg_.height, cfg_.queueDepth);
  if (!pb) return;  // every buffer still in use: try again at the next tick
  // Re-armed before the grab, so that a change during the grab is reported again.
  std::optional<std::vector<PixelRect>> damage = takeDamage();
  if (force_) damage.reset();  // a new configuration or source: all of it
  f.tag = cfg_.tag;            // the configuration this grab is made under
  bool ok = filter_.kind == ContentFilter::Kind::Window ? grabWindow(*pb, damage ? &*damage : nullptr)
                                                        : grabDisplay(*pb, damage ? &*damage : nullptr);
  damaged_ = force_ = false;
  // Without damage reports every tick is news; so is every tick while popups
  // show (their changes are not reported on the window).
  if (!haveDamage_ || !popups_.empty()) damaged_ = true;
  if (!ok) {
    converter_.reset();
    f.status = int64_t(FrameStatus::Blank);
    sink_->onFrame(std::move(f));
    return;
  }
  f.pb = pb;
  f.status = int64_t(FrameStatus::Complete);
  sink_->onFrame(std::move(f));
}

std::optional<std::vector<PixelRect>> X11CaptureStream::takeDamage() {
  if (!damage_) return std::nullopt;
  if (!haveXfixes_) {
    xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE);
    return std::nullopt;
  }
  if (!parts_) {
    parts_ = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, parts_, 0, nullptr);
  }
  xcb_damage_subtract(c_, damage_, XCB_NONE, parts_);
  auto r = reply(xcb_xfixes_fetch_region_reply(c_, xcb_xfixes_fetch_region(c_, parts_), nullptr));
  if (!r) return std::nullopt;
  const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(r.get());
  std::vector<PixelRect> out;
  for (int i = 0, n = xcb_xfixes_fetch_region_rectangles_length(r.get()); i < n; ++i)
    out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  return out;
}

bool X11CaptureStream::ensureShm(size_t size) {
  if (!haveShm_) return false;
  if (shmAddr_ && size <= shmSize_) return true;
  if (shmAddr_) {
    xcb_shm_detach(c_, shmSeg_);
    shmdt(shmAddr_);
    shmAddr_ = nullptr;
    fullGrab_.reset();
  }
  size = (size + 0xFFFFF) & ~size_t(0xFFFFF);
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return haveShm_ = false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return haveShm_ = false;
  }
  shmSeg_ = xcb_generate_id(c_);
  bool ok = checked(c_, xcb_shm_attach_checked(c_, shmSeg_, uint32_t(id), 0));
  shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
  if (!ok) {
    shmdt(addr);
    return haveShm_ = false;  // e.g. a server on another machine
  }
  shmAddr_ = static_cast<uint8_t*>(addr);
  shmSize_ = size;
  return true;
}

std::optional<X11CaptureStream::Image> X11CaptureStream::getImage(xcb_drawable_t d, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  size_t bytes = size_t(w) * h * 4;
  if (ensureShm(bytes)) {
    auto r = reply(xcb_shm_get_image_reply(c_,
                                           xcb_shm_get_image(c_, d, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                                                             ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
                                           nullptr));
    if (!r) return std::nullopt;
    return Image{shmAddr_, w, h, w * 4};
  }
  auto r = reply(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
      nullptr));
  if (!r || size_t(xcb_get_image_data_length(r.get())) < bytes) return std::nullopt;
  plainImage_.assign(xcb_get_image_data(r.get()), xcb_get_image_data(r.get()) + bytes);
  return Image{plainImage_.data(), w, h, w * 4};
}

void X11CaptureStream::convertInto(const Image& img, PixelBuffer& out, const std::vector<PixelRect>* changed) {
  const PixelBuffer* pic =
      converter_.update(img.data, img.stride, img.width, img.height, out.width, out.height, changed);
  if (!pic) return;
  libyuv::I420Copy(pic->plane[0], pic->stride[0], pic->plane[1], pic->stride[1], pic->plane[2], pic->stride[2],
                   out.plane[0], out.stride[0], out.plane[1], out.stride[1], out.plane[2], out.stride[2], out.width,
                   out.height);
}

bool X11CaptureStream::refreshSource() {
  int w = 0, h = 0;
  if (filter_.kind == ContentFilter::Kind::Window) {
    if (pixmapStale_) refreshPixmap();
    if (!pixmap_) return false;
    w = topW_, h = topH_;
  } else {
    if (layoutStale_) {
      DisplayLayout l = readDisplayLayout(layout_);
      bool found = false;
      for (const auto& d : l.displays)
        if (d.id == filter_.id) displayRoot_ = d.rootRect, found = true;
      if (!found) {
        stopReason_ = "the display is no longer available";
        return false;
      }
      layoutStale_ = false;
    }
    w = int(displayRoot_.width), h = int(displayRoot_.height);
  }
  bool first = reportedW_ == 0 && reportedH_ == 0;
  if (w == reportedW_ && h == reportedH_) return false;
  reportedW_ = w, reportedH_ = h;
  if (first) return false;  // the size the capture started with
  sink_->onResize(Size{double(w), double(h)});
  return true;
}

void X11CaptureStream::refreshPixmap() {
  if (pixmap_) xcb_free_pixmap(c_, pixmap_);
  pixmap_ = xcb_generate_id(c_);
  if (!checked(c_, xcb_composite_name_window_pixmap_checked(c_, top_, pixmap_))) {
    pixmap_ = 0;  // not mapped now: nothing to read until it maps again
    return;
  }
  auto geo = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, pixmap_), nullptr));
  if (!geo) return;
  topW_ = geo->width;
  topH_ = geo->height;
  pixmapStale_ = false;
}

bool X11CaptureStream::grabDisplay(PixelBuffer& out, const std::vector<PixelRect>* damage) {
  if (layoutStale_ || !stopReason_.empty()) return false;
  Rect area{0, 0, displayRoot_.width, displayRoot_.height};
  Rect src = cfg_.sourceRect ? cfg_.sourceRect->intersection(area) : area;
  if (src.isEmpty()) src = area;
  int x0 = int(std::floor(src.x)), y0 = int(std::floor(src.y));
  int x1 = int(std::ceil(src.maxX())), y1 = int(std::ceil(src.maxY()));
  int gx = int(displayRoot_.x) + x0, gy = int(displayRoot_.y) + y0, w = x1 - x0, h = y1 - y0;
  std::vector<PixelRect> changed;  // root pixels to grab pixels
  if (damage)
    for (const auto& r : *damage) changed.push_back({r.x - gx, r.y - gy, r.width, r.height});
  PixelRect geometry{gx, gy, w, h};
  if (damage && fullGrab_ == geometry && grabParts(geometry, changed)) {
    convertInto(Image{shmAddr_, w, h, w * 4}, out, &changed);
    return true;
  }
  fullGrab_.reset();
  // Room for the picture and, behind it, for the parts of later grabs.
  ensureShm(size_t(w) * h * 4 * 2);
  auto img = getImage(root_, gx, gy, w, h);
  if (!img) return false;
  if (img->data == shmAddr_) fullGrab_ = geometry;
  convertInto(*img, out, damage ? &changed : nullptr);
  return true;
}

bool X11CaptureStream::grabParts(const PixelRect& g, std::vector<PixelRect>& changed) {
  constexpr size_t kMaxParts = 16;
  size_t full = size_t(g.width) * g.height * 4, offset = full, area = 0;
  std::vector<PixelRect> parts;
  for (const auto& r : changed) {
    int rx0 = std::max(r.x, 0), ry0 = std::max(r.y, 0);
    int rx1 = std::min(r.x + r.width, g.width), ry1 = std::min(r.y + r.height, g.height);
    if (rx1 > rx0 && ry1 > ry0)
      parts.push_back({rx0, ry0, rx1 - rx0, ry1 - ry0}), area += size_t(rx1 - rx0) * (ry1 - ry0);
  }
  if (parts.size() > kMaxParts || area * 4 * 2 > full || shmSize_ < full + area * 4) return false;
  // All requests first, then the replies: one round trip.
  std::vector<xcb_shm_get_image_cookie_t> cookies;
  std::vector<size_t> at;
  for (const auto& r : parts) {
    at.push_back(offset);
    cookies.push_back(xcb_shm_get_image(c_, root_, int16_t(g.x + r.x), int16_t(g.y + r.y), uint16_t(r.width),
                                        uint16_t(r.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, uint32_t(offset)));
    offset += size_t(r.width) * r.height * 4;
  }
  bool ok = true;
  for (auto& ck : cookies) ok &= reply(xcb_shm_get_image_reply(c_, ck, nullptr)) != nullptr;
  if (!ok) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const PixelRect& r = parts[i];
    for (int y = 0; y < r.height; ++y)
      std::memcpy(shmAddr_ + (size_t(r.y + y) * g.width + r.x) * 4, shmAddr_ + at[i] + size_t(y) * r.width * 4,
                  size_t(r.width) * 4);
  }
  changed = std::move(parts);
  return true;
}

bool X11CaptureStream::grabWindow(PixelBuffer& out, const std::vector<PixelRect>* damage) {
  if (pixmapStale_) return false;
  if (!pixmap_) return false;
  const size_t before = popups_.size();
  if (popupsStale_) refreshPopups();
  auto img = getImage(pixmap_, 0, 0, topW_, topH_);
  if (!img) {
    pixmapStale_ = true;
    return false;
  }
  std::optional<std::vector<PixelRect>> changed;
  if (damage) changed = *damage;
  // The pointer leaves no damage: where it was and where it is are redone.
  if (changed && lastCursor_) changed->push_back(*lastCursor_);
  lastCursor_.reset();
  const bool cursor = cfg_.showsCursor && haveXfixes_;
  if (cursor || !popups_.empty()) {
    auto pos = reply(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, top_, root_, 0, 0), nullptr));
    auto geo = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top_), nullptr));
    if (pos && geo) {
      const int ox = pos->dst_x - geo->border_width, oy = pos->dst_y - geo->border_width;
      cursorCopy_.assign(img->data, img->data + size_t(img->stride) * img->height);
      img->data = cursorCopy_.data();
      // Popups are redrawn whole, each time: nothing reports their changes.
      if (drawPopups(cursorCopy_.data(), img->stride, img->width, img->height, ox, oy)) changed.reset();
      if (cursor) lastCursor_ = drawCursor(cursorCopy_.data(), img->stride, img->width, img->height, ox, oy);
      if (changed && lastCursor_) changed->push_back(*lastCursor_);
    }
  }
  // A popup gone: where it was is the window again.
  if (popups_.size() != before) changed.reset();
  convertInto(*img, out, changed ? &*changed : nullptr);
  return true;
}

void X11CaptureStream::refreshPopups() {
  popupsStale_ = false;
  popups_.clear();
  auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  int at = 0;  // above the window's own top-level, bottom to top
  while (at < n && kids[at] != top_) ++at;
  if (at == n) return;
  std::vector<xcb_window_t> above(kids + at + 1, kids + n);
  std::vector<xcb_get_window_attributes_cookie_t> attrs;
  for (xcb_window_t w : above) attrs.push_back(xcb_get_window_attributes(c_, w));
  // A dialog's top-level is its window manager's frame: the client window
  // in it says whose dialog it is (WM_TRANSIENT_FOR), so its children are asked.
  std::vector<xcb_query_tree_cookie_t> inside;
  for (xcb_window_t w : above) inside.push_back(xcb_query_tree(c_, w));
  std::vector<bool> keep(above.size(), false), viewable(above.size(), false), overrideRedirect(above.size(), false);
  for (size_t i = 0; i < above.size(); ++i) {
    auto a = reply(xcb_get_window_attributes_reply(c_, attrs[i], nullptr));
    viewable[i] = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    overrideRedirect[i] = a && a->override_redirect;
  }
  std::vector<std::pair<size_t, xcb_get_property_cookie_t>> owners;
  auto askOwner = [&](size_t i, xcb_window_t w) {
    owners.push_back({i, xcb_get_property(c_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)});
  };
  for (size_t i = 0; i < above.size(); ++i) {
    auto t = reply(xcb_query_tree_reply(c_, inside[i], nullptr));
    if (!viewable[i]) continue;
    // Popups of the same client: override-redirect windows its connection made.
    if (overrideRedirect[i] && (above[i] & clientMask_) == clientBase_) keep[i] = true;
    if (overrideRedirect[i]) continue;
    askOwner(i, above[i]);
    if (t)
      for (int k = 0, m = xcb_query_tree_children_length(t.get()); k < m; ++k)
        askOwner(i, xcb_query_tree_children(t.get())[k]);
  }
  for (auto& [i, ck] : owners) {
    auto p = reply(xcb_get_property_reply(c_, ck, nullptr));
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) continue;
    xcb_window_t owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
    // Transient for a window of the same client (the streamed one, or another dialog of it).
    if (owner && (owner & clientMask_) == clientBase_) keep[i] = true;
  }
  for (size_t i = 0; i < above.size(); ++i)
    if (keep[i]) popups_.push_back(above[i]);
}

bool X11CaptureStream::drawPopups(uint8_t* bgra, int stride, int w, int h, int originX, int originY) {
  bool drew = false;
  for (xcb_window_t p : popups_) {
    auto geo = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, p), nullptr));
    if (!geo || geo->depth < 24) continue;
    // Its inside (the border is left out), in the window's grab pixels.
    const int px = geo->x + geo->border_width - originX, py = geo->y + geo->border_width - originY;
    const int x0 = std::max(px, 0), y0 = std::max(py, 0);
    const int x1 = std::min(px + int(geo->width), w), y1 = std::min(py + int(geo->height), h);
    if (x1 <= x0 || y1 <= y0) continue;
    auto r = reply(xcb_get_image_reply(c_,
                                       xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, p, int16_t(x0 - px),
                                                     int16_t(y0 - py), uint16_t(x1 - x0), uint16_t(y1 - y0), ~0u),
                                       nullptr));
    const size_t rowBytes = size_t(x1 - x0) * 4;
    if (!r || size_t(xcb_get_image_data_length(r.get())) < rowBytes * (y1 - y0)) continue;
    const uint8_t* src = xcb_get_image_data(r.get());
    for (int y = y0; y < y1; ++y)
      std::memcpy(bgra + size_t(y) * stride + size_t(x0) * 4, src + size_t(y - y0) * rowBytes, rowBytes);
    drew = true;
  }
  return drew;
}

std::optional<PixelRect> X11CaptureStream::drawCursor(uint8_t* bgra, int stride, int w, int h, int originX,
                                                      int originY) {
  auto cur = reply(xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
  if (!cur) return std::nullopt;
  const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(cur.get());
  int left = cur->x - cur->xhot - originX, top = cur->y - cur->yhot - originY;
  for (int cy = 0; cy < cur->height; ++cy) {
    int y = top + cy;
    if (y < 0 || y >= h) continue;
    for (int cx = 0; cx < cur->width; ++cx) {
      int x = left + cx;
      if (x < 0 || x >= w) continue;
      uint32_t p = px[size_t(cy) * cur->width + cx];  // premultiplied ARGB
      uint32_t a = p >> 24;
      if (!a) continue;
      uint8_t* d = bgra + size_t(y) * stride + size_t(x) * 4;
      uint32_t inv = 255 - a;
      d[0] = uint8_t(std::min<uint32_t>(255, (p & 0xff) + d[0] * inv / 255));
      d[1] = uint8_t(std::min<uint32_t>(255, ((p >> 8) & 0xff) + d[1] * inv / 255));
      d[2] = uint8_t(std::min<uint32_t>(255, ((p >> 16) & 0xff) + d[2] * inv / 255));
    }
  }
  return PixelRect{left, top, cur->width, cur->height};
}

}  // namespace lumaric
