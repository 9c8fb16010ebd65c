#include "platform/wlroots/wayland_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <wayland-client.h>

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>
#include <xdg-output-unstable-v1-client-protocol.h>

namespace lumaric {

// One wl_output with its xdg-output: `pending` collects the events of a
// description until both say done, then it becomes `out`.
struct WaylandConnection::OutputSlot {
  WaylandConnection* conn = nullptr;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  WaylandOutput pending, out;
  bool outputDone = false, xdgDone = false;
};

namespace {

using Slot = WaylandConnection::OutputSlot;

void publish(Slot* s) {
  if (!s->outputDone || (s->xdg && !s->xdgDone)) return;
  s->pending.described = true;
  s->conn->publish(*s);
}

void outGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                 int32_t) {
  auto* s = static_cast<Slot*>(data);
  if (!s->xdg) s->pending.x = x, s->pending.y = y;  // xdg-output's logical position is the better one
}
void outMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
  auto* s = static_cast<Slot*>(data);
  WaylandMode m{w, h, refresh, (flags & WL_OUTPUT_MODE_CURRENT) != 0};
  auto& modes = s->pending.modes;
  std::erase_if(modes, [&](const WaylandMode& o) { return o.width == w && o.height == h && o.refresh == refresh; });
  if (m.current)
    for (auto& o : modes) o.current = false;
  modes.push_back(m);
  if (m.current) s->pending.current = m;
}
void outDone(void* data, wl_output*) {
  auto* s = static_cast<Slot*>(data);
  s->outputDone = true;
  if (!s->xdg) {
    int scale = std::max(1, s->pending.scale);
    if (s->pending.current)
      s->pending.logicalW = s->pending.current->width / scale, s->pending.logicalH = s->pending.current->height / scale;
  }
  // xdg-output v3 sends no done of its own: wl_output's closes both.
  if (s->xdg && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s->xdg)) >= 3) s->xdgDone = true;
  publish(s);
}
void outScale(void* data, wl_output*, int32_t factor) { static_cast<Slot*>(data)->pending.scale = factor; }
void outName(void* data, wl_output*, const char* name) { static_cast<Slot*>(data)->pending.name = name; }
void outDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutput = {outGeometry, outMode, outDone, outScale, outName, outDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* s = static_cast<Slot*>(data);
  s->pending.x = x, s->pending.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* s = static_cast<Slot*>(data);
  s->pending.logicalW = w, s->pending.logicalH = h;
}
void xdgDone(void* data, zxdg_output_v1*) {
  auto* s = static_cast<Slot*>(data);
  s->xdgDone = true;
  publish(s);
}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
  auto* s = static_cast<Slot*>(data);
  if (s->pending.name.empty()) s->pending.name = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void seatCapabilities(void* data, wl_seat*, uint32_t caps) {
  static_cast<WaylandConnection*>(data)->setSeatCapabilities(caps);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {seatCapabilities, seatName};

void connectionGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  static_cast<WaylandConnection*>(data)->global(name, interface, version);
}
void connectionGlobalRemove(void* data, wl_registry*, uint32_t name) { static_cast<WaylandConnection*>(data)->globalRemove(name); }
const wl_registry_listener kConnectionRegistry = {connectionGlobal, connectionGlobalRemove};

struct SyncState {
  std::mutex* mu;
  std::condition_variable* cv;
  bool done = false;
};
void syncDone(void* data, wl_callback* cb, uint32_t) {
  auto* holder = static_cast<std::shared_ptr<SyncState>*>(data);
  {
    std::lock_guard g(*(*holder)->mu);
    (*holder)->done = true;
  }
  (*holder)->cv->notify_all();
  delete holder;
  wl_callback_destroy(cb);
}
const wl_callback_listener kSync = {syncDone};

template <class T>
T* bind(wl_registry* reg, uint32_t name, const wl_interface* iface, uint32_t offered, uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(reg, name, iface, std::min(offered, wanted)));
}

constexpr auto kRoundTrip = std::chrono::seconds(2);

}  // namespace

WaylandConnection::WaylandConnection(bool connect) {
  if (!connect) return;
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kConnectionRegistry, this);
  // Globals first; xdg-output objects need the manager, which may come after
  // the outputs; then their descriptions.
  if (wl_display_roundtrip(display_) < 0) {
    wl_display_disconnect(display_);
    display_ = nullptr;
    return;
  }
  for (auto* s : outputs_) bindXdgOutput(*s);
  wl_display_roundtrip(display_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { loop(); });
}

WaylandConnection::~WaylandConnection() {
  if (!display_) return;
  {
    std::lock_guard g(mu_);
    quit_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  for (auto* s : outputs_) {
    if (s->xdg) zxdg_output_v1_destroy(s->xdg);
    wl_output_destroy(s->output);
    delete s;
  }
  // Gone with the connection on the compositor's side; the proxies are ours to free.
  if (shm_) wl_shm_destroy(shm_);
  if (seat_) wl_seat_destroy(seat_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (vpointer_) zwlr_virtual_pointer_manager_v1_destroy(vpointer_);
  if (vkeyboard_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(vkeyboard_));
  if (dataControl_) zwlr_data_control_manager_v1_destroy(dataControl_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void WaylandConnection::global(uint32_t name, const char* interface, uint32_t version) {
  interfaces_.emplace_back(interface);
  std::string_view i = interface;
  if (i == wl_output_interface.name) {
    auto* s = new OutputSlot;
    s->conn = this;
    s->pending.id = name;
    s->output = bind<wl_output>(registry_, name, &wl_output_interface, version, 4);
    wl_output_add_listener(s->output, &kOutput, s);
    bindXdgOutput(*s);
    std::lock_guard g(mu_);
    outputs_.push_back(s);
  } else if (i == wl_shm_interface.name) {
    shm_ = bind<wl_shm>(registry_, name, &wl_shm_interface, version, 1);
  } else if (i == wl_seat_interface.name && !seat_) {
    seat_ = bind<wl_seat>(registry_, name, &wl_seat_interface, version, 7);
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (i == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = bind<zxdg_output_manager_v1>(registry_, name, &zxdg_output_manager_v1_interface, version, 3);
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    screencopyVersion_ = std::min(version, 3u);
    screencopy_ = bind<zwlr_screencopy_manager_v1>(registry_, name, &zwlr_screencopy_manager_v1_interface, version, 3);
  } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
    vpointer_ =
        bind<zwlr_virtual_pointer_manager_v1>(registry_, name, &zwlr_virtual_pointer_manager_v1_interface, version, 2);
  } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
    vkeyboard_ =
        bind<zwp_virtual_keyboard_manager_v1>(registry_, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
  } else if (i == zwlr_data_control_manager_v1_interface.name) {
    dataControl_ =
        bind<zwlr_data_control_manager_v1>(registry_, name, &zwlr_data_control_manager_v1_interface, version, 2);
  }
}

void WaylandConnection::bindXdgOutput(OutputSlot& s) {
  if (!xdgOutputs_ || s.xdg) return;
  s.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, s.output);
  zxdg_output_v1_add_listener(s.xdg, &kXdgOutput, &s);
}

void WaylandConnection::globalRemove(uint32_t name) {
  std::lock_guard g(mu_);
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    if ((*it)->pending.id != name) continue;
    OutputSlot* s = *it;
    outputs_.erase(it);
    if (s->xdg) zxdg_output_v1_destroy(s->xdg);
    wl_output_destroy(s->output);
    delete s;
    return;
  }
}

void WaylandConnection::publish(OutputSlot& slot) {
  std::lock_guard g(mu_);
  slot.out = slot.pending;
}

void WaylandConnection::wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
  }
}

bool WaylandConnection::alive() {
  std::lock_guard g(mu_);
  return display_ && !lost_;
}

bool WaylandConnection::run(const std::function<void()>& fn) {
  if (!display_) return false;
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return true;
  }
  bool done = false;
  std::unique_lock g(mu_);
  if (lost_ || quit_) return false;
  tasks_.emplace_back(fn, &done);
  g.unlock();
  wake();
  g.lock();
  cv_.wait(g, [&] { return done || lost_; });
  return done;
}

bool WaylandConnection::sync() {
  auto state = std::make_shared<SyncState>();
  state->mu = &mu_;
  state->cv = &cv_;
  bool sent = run([&] {
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &kSync, new std::shared_ptr<SyncState>(state));
    wl_display_flush(display_);
  });
  if (!sent) return false;
  std::unique_lock g(mu_);
  return cv_.wait_for(g, kRoundTrip, [&] { return state->done || lost_; }) && state->done;
}

std::vector<WaylandOutput> WaylandConnection::outputs() {
  std::vector<WaylandOutput> out;
  if (!display_) return out;
  sync();
  std::lock_guard g(mu_);
  for (auto* s : outputs_)
    if (s->out.described) out.push_back(s->out);
  return out;
}

void WaylandConnection::loop() {
  for (;;) {
    std::deque<std::pair<std::function<void()>, bool*>> tasks;
    {
      std::lock_guard g(mu_);
      if (quit_) break;
      tasks.swap(tasks_);
    }
    for (auto& [fn, done] : tasks) {
      fn();
      std::lock_guard g(mu_);
      *done = true;
    }
    if (!tasks.empty()) cv_.notify_all();
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      break;
    }
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (wl_display_read_events(display_) < 0) break;
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) break;
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      if (::read(wakeFd_, &v, sizeof v) < 0) {
      }
    }
  }
  std::lock_guard g(mu_);
  lost_ = true;
  // Tasks that will never run are answered (run() sees lost_).
  tasks_.clear();
  cv_.notify_all();
}

}  // namespace lumaric
