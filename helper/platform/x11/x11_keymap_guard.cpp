#include "platform/x11/x11_keymap_guard.h"

#include <unistd.h>

#include <mutex>

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_spare_keys.h"

namespace lumaric {

namespace {

constexpr auto kKeymapGuardReady = std::chrono::seconds(5);

int keymapGuardMain(int channel) {
  if (!guard::tellReady(channel)) return 0;
  // The parent sends nothing: end of file is its end.
  while (guard::receiveFrame(channel)) {
  }
  // Its last characters get the time a client may take to read them (the
  // hold time of X11Input) before their key codes are cleared.
  usleep(200 * 1000);
  xcb_connection_t* c = connectX(nullptr, nullptr);
  if (c && !xcb_connection_has_error(c)) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    SpareKeys(c, root).recover();
  }
  if (c) xcb_disconnect(c);
  return 0;
}

}  // namespace

const guard::Role kKeymapGuardRole{"--x11-keymap-guard", "lumaric-keymap-guard", keymapGuardMain};

bool startKeymapGuard() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    auto g = guard::spawn(kKeymapGuardRole);
    if (!g) return;
    if (!guard::awaitReady(g->fd, kKeymapGuardReady)) {
      guard::abandon(*g);
      return;
    }
    // The channel stays open, unused, until this process ends (it is
    // close-on-exec: programs the helper starts later do not hold it).
    started = true;
  });
  return started;
}

}  // namespace lumaric
