#include "platform/wlroots/wayland_probe.h"

#include <poll.h>

#include <cstdlib>

#include <wayland-client.h>

namespace lumaric {
namespace {

struct Probe {
  std::vector<std::string> names;
  bool done = false;
};

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  static_cast<Probe*>(data)->names.emplace_back(interface);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kProbeRegistry = {onGlobal, onGlobalRemove};

void onDone(void* data, wl_callback*, uint32_t) { static_cast<Probe*>(data)->done = true; }
const wl_callback_listener kDone = {onDone};

}  // namespace

std::optional<std::vector<std::string>> probeWaylandGlobals(std::chrono::milliseconds timeout) {
  // A display named by a relative name lies in XDG_RUNTIME_DIR: without one
  // there is nothing to reach (and libwayland would say so on standard error).
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!std::getenv("WAYLAND_SOCKET") && !(name && name[0] == '/') && !(runtime && runtime[0])) return std::nullopt;
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return std::nullopt;
  Probe p;
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kProbeRegistry, &p);
  wl_callback* cb = wl_display_sync(d);
  wl_callback_add_listener(cb, &kDone, &p);
  // A round trip bounded in time: a compositor that accepts the connection
  // but never answers must not hang the helper.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool failed = false;
  while (!p.done && !failed) {
    if (wl_display_dispatch_pending(d) < 0) break;
    if (p.done) break;
    wl_display_flush(d);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (wl_display_prepare_read(d) != 0) continue;
    pollfd fd{wl_display_get_fd(d), POLLIN, 0};
    if (::poll(&fd, 1, int(left.count())) > 0) {
      failed = wl_display_read_events(d) < 0;
    } else {
      wl_display_cancel_read(d);
    }
  }
  bool ok = p.done;
  wl_callback_destroy(cb);
  wl_registry_destroy(reg);
  wl_display_disconnect(d);
  if (!ok) return std::nullopt;
  return p.names;
}

}  // namespace lumaric
