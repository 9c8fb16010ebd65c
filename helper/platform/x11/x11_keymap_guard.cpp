#include "platform/x11/x11_keymap_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_spare_keys.h"

namespace lumaric {

namespace {

// In the child of fork(): keeps only `keep` and /dev/null on 0, 1 and 2, so
// that the guard holds neither the helper's output channel nor its sockets.
void closeAllBut(int keep) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  for (int fd = 3; fd < 65536; ++fd)
    if (fd != keep) close(fd);
}

}  // namespace

bool startKeymapGuard() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    int fds[2];
    // Close-on-exec: programs the helper starts later must not hold the
    // write end, or the guard would wait for them too.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    if (pid == 0) {
      // The child only reads, then opens a connection of its own; it never
      // touches the parent's connections or threads.
      setsid();
      closeAllBut(fds[0]);
      char buf[64];
      while (read(fds[0], buf, sizeof buf) != 0) {
      }
      // The helper has ended: every copy of the write end is closed. Its
      // last characters get the time a client may take to read them (the
      // hold time of X11Input) before their key codes are cleared.
      usleep(200 * 1000);
      xcb_connection_t* c = connectX(nullptr, nullptr);
      if (c && !xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        SpareKeys(c, root).recover();
      }
      if (c) xcb_disconnect(c);
      _exit(0);
    }
    // The write end stays open, unused, until this process ends.
    close(fds[0]);
    started = true;
  });
  return started;
}

}  // namespace lumaric
