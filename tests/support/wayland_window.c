// A plain Wayland window for tests on a Wayland compositor: an xdg-shell
// toplevel filled with one colour (shared memory), resized as the compositor
// asks. Prints "ready PID" once its first picture is committed, then with
// --keys "key KEYSYM" (hex, on press) for every key it receives, and with
// --pointer "motion X Y" (surface-local) and "button CODE PRESSED" for the
// pointer. It asks for server-side decorations. A line "paint RRGGBB X Y W H"
// on standard input fills that rectangle of the surface with the colour and
// commits with only that rectangle damaged. Ends on SIGTERM or when standard
// input closes.
//   wayland-window [--title T] [--app-id A] [--color RRGGBB] [--size WxH] [--keys] [--pointer]
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct wl_seat* seat;
static struct zxdg_decoration_manager_v1* decorations;
static struct wl_surface* surface;
static struct xdg_surface* xsurface;
static struct xdg_toplevel* toplevel;
static struct wl_buffer* buffer;
static int width = 320, height = 200, bufW, bufH, pendingW, pendingH;
static uint32_t color = 0x3366cc;
static int logKeys, logPointer, readyPrinted, running = 1;
static struct xkb_context* xkb;
static struct xkb_keymap* keymap;
static struct xkb_state* kstate;

// A new buffer of the window's size in the window's colour, with a
// rectangle of another colour when w and h are positive.
static void fill(uint32_t rc, int rx, int ry, int rw, int rh) {
  if (buffer) wl_buffer_destroy(buffer);
  int stride = width * 4, size = stride * height;
  int fd = memfd_create("wayland-window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) exit(1);
  uint32_t* px = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (px == MAP_FAILED) exit(1);
  for (int i = 0; i < width * height; ++i) px[i] = 0xff000000u | color;
  for (int y = ry < 0 ? 0 : ry; y < ry + rh && y < height; ++y)
    for (int x = rx < 0 ? 0 : rx; x < rx + rw && x < width; ++x) px[y * width + x] = 0xff000000u | rc;
  munmap(px, size);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  bufW = width, bufH = height;
  wl_surface_attach(surface, buffer, 0, 0);
}

static void draw(void) {
  if (buffer && bufW == width && bufH == height) return;
  fill(0, 0, 0, 0, 0);
  wl_surface_damage(surface, 0, 0, width, height);
}

static void paintLine(const char* line) {
  unsigned rc;
  int x, y, w, h;
  if (sscanf(line, "paint %x %d %d %d %d", &rc, &x, &y, &w, &h) != 5 || w <= 0 || h <= 0) return;
  fill(rc, x, y, w, h);
  wl_surface_damage(surface, x, y, w, h);
  wl_surface_commit(surface);
}

static void wmPing(void* d, struct xdg_wm_base* b, uint32_t serial) {
  (void)d;
  xdg_wm_base_pong(b, serial);
}
static const struct xdg_wm_base_listener wmListener = {wmPing};

static void surfConfigure(void* d, struct xdg_surface* s, uint32_t serial) {
  (void)d;
  xdg_surface_ack_configure(s, serial);
  if (pendingW > 0 && pendingH > 0) width = pendingW, height = pendingH;
  draw();
  wl_surface_commit(surface);
  if (!readyPrinted) {
    printf("ready %d\n", (int)getpid());
    fflush(stdout);
    readyPrinted = 1;
  }
}
static const struct xdg_surface_listener surfListener = {surfConfigure};

static void topConfigure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
  (void)d, (void)t, (void)states;
  pendingW = w, pendingH = h;
}
static void topClose(void* d, struct xdg_toplevel* t) {
  (void)d, (void)t;
  running = 0;
}
static const struct xdg_toplevel_listener topListener = {.configure = topConfigure, .close = topClose};

static void kbKeymap(void* d, struct wl_keyboard* k, uint32_t format, int32_t fd, uint32_t size) {
  (void)d, (void)k;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  char* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  struct xkb_keymap* km = xkb_keymap_new_from_string(xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, 0);
  munmap(text, size);
  if (!km) return;
  if (kstate) xkb_state_unref(kstate);
  if (keymap) xkb_keymap_unref(keymap);
  keymap = km;
  kstate = xkb_state_new(km);
}
static void kbEnter(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* f, struct wl_array* keys) {
  (void)d, (void)k, (void)s, (void)f, (void)keys;
}
static void kbLeave(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* f) {
  (void)d, (void)k, (void)s, (void)f;
}
static void kbKey(void* d, struct wl_keyboard* k, uint32_t serial, uint32_t time, uint32_t key, uint32_t state) {
  (void)d, (void)k, (void)serial, (void)time;
  if (!kstate || state != WL_KEYBOARD_KEY_STATE_PRESSED || !logKeys) return;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(kstate, key + 8);
  printf("key %x\n", sym);
  fflush(stdout);
}
static void kbModifiers(void* d, struct wl_keyboard* k, uint32_t serial, uint32_t dep, uint32_t lat, uint32_t lock,
                        uint32_t group) {
  (void)d, (void)k, (void)serial;
  if (kstate) xkb_state_update_mask(kstate, dep, lat, lock, 0, 0, group);
}
static void kbRepeat(void* d, struct wl_keyboard* k, int32_t rate, int32_t delay) {
  (void)d, (void)k, (void)rate, (void)delay;
}
static const struct wl_keyboard_listener kbListener = {kbKeymap, kbEnter, kbLeave, kbKey, kbModifiers, kbRepeat};

static void ptEnter(void* d, struct wl_pointer* p, uint32_t s, struct wl_surface* f, wl_fixed_t x, wl_fixed_t y) {
  (void)d, (void)p, (void)s, (void)f;
  printf("motion %.1f %.1f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
  fflush(stdout);
}
static void ptLeave(void* d, struct wl_pointer* p, uint32_t s, struct wl_surface* f) {
  (void)d, (void)p, (void)s, (void)f;
}
static void ptMotion(void* d, struct wl_pointer* p, uint32_t t, wl_fixed_t x, wl_fixed_t y) {
  (void)d, (void)p, (void)t;
  printf("motion %.1f %.1f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
  fflush(stdout);
}
static void ptButton(void* d, struct wl_pointer* p, uint32_t s, uint32_t t, uint32_t button, uint32_t state) {
  (void)d, (void)p, (void)s, (void)t;
  printf("button %x %u\n", button, state);
  fflush(stdout);
}
static void ptAxis(void* d, struct wl_pointer* p, uint32_t t, uint32_t axis, wl_fixed_t v) {
  (void)d, (void)p, (void)t;
  printf("axis %u %.1f\n", axis, wl_fixed_to_double(v));
  fflush(stdout);
}
static void ptFrame(void* d, struct wl_pointer* p) { (void)d, (void)p; }
static void ptAxisSource(void* d, struct wl_pointer* p, uint32_t s) { (void)d, (void)p, (void)s; }
static void ptAxisStop(void* d, struct wl_pointer* p, uint32_t t, uint32_t a) { (void)d, (void)p, (void)t, (void)a; }
static void ptAxisDiscrete(void* d, struct wl_pointer* p, uint32_t a, int32_t v) {
  (void)d, (void)p;
  printf("discrete %u %d\n", a, v);
  fflush(stdout);
}
static const struct wl_pointer_listener ptListener = {.enter = ptEnter,
                                                      .leave = ptLeave,
                                                      .motion = ptMotion,
                                                      .button = ptButton,
                                                      .axis = ptAxis,
                                                      .frame = ptFrame,
                                                      .axis_source = ptAxisSource,
                                                      .axis_stop = ptAxisStop,
                                                      .axis_discrete = ptAxisDiscrete};

static struct wl_keyboard* keyboard;
static struct wl_pointer* pointer;
// The seat loses its pointer or keyboard when the last device of the kind
// goes (a virtual one whose client ended): the objects are given up and made
// again when one comes back.
static void seatCaps(void* d, struct wl_seat* s, uint32_t caps) {
  (void)d;
  if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard) {
    wl_keyboard_release(keyboard);
    keyboard = NULL;
  }
  if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer) {
    wl_pointer_release(pointer);
    pointer = NULL;
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
    keyboard = wl_seat_get_keyboard(s);
    wl_keyboard_add_listener(keyboard, &kbListener, NULL);
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer && logPointer) {
    pointer = wl_seat_get_pointer(s);
    wl_pointer_add_listener(pointer, &ptListener, NULL);
  }
}
static void seatName(void* d, struct wl_seat* s, const char* n) { (void)d, (void)s, (void)n; }
static const struct wl_seat_listener seatListener = {seatCaps, seatName};

static void global(void* d, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)d;
  if (!strcmp(iface, wl_compositor_interface.name)) {
    compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  } else if (!strcmp(iface, wl_shm_interface.name)) {
    shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  } else if (!strcmp(iface, xdg_wm_base_interface.name)) {
    wm = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(wm, &wmListener, NULL);
  } else if (!strcmp(iface, zxdg_decoration_manager_v1_interface.name)) {
    decorations = wl_registry_bind(r, name, &zxdg_decoration_manager_v1_interface, 1);
  } else if (!strcmp(iface, wl_seat_interface.name) && !seat) {
    seat = wl_registry_bind(r, name, &wl_seat_interface, version < 5 ? version : 5);
    wl_seat_add_listener(seat, &seatListener, NULL);
  }
}
static void globalRemove(void* d, struct wl_registry* r, uint32_t name) { (void)d, (void)r, (void)name; }
static const struct wl_registry_listener regListener = {global, globalRemove};

int main(int argc, char** argv) {
  const char* title = "wayland window";
  const char* appId = "lumaric-wayland-window";
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--title") && i + 1 < argc)
      title = argv[++i];
    else if (!strcmp(argv[i], "--app-id") && i + 1 < argc)
      appId = argv[++i];
    else if (!strcmp(argv[i], "--color") && i + 1 < argc)
      color = (uint32_t)strtoul(argv[++i], NULL, 16);
    else if (!strcmp(argv[i], "--size") && i + 1 < argc)
      sscanf(argv[++i], "%dx%d", &width, &height);
    else if (!strcmp(argv[i], "--keys"))
      logKeys = 1;
    else if (!strcmp(argv[i], "--pointer"))
      logPointer = 1;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "wayland-window: no compositor\n");
    return 1;
  }
  xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct wl_registry* reg = wl_display_get_registry(display);
  wl_registry_add_listener(reg, &regListener, NULL);
  wl_display_roundtrip(display);
  if (!compositor || !shm || !wm) {
    fprintf(stderr, "wayland-window: the compositor lacks xdg-shell\n");
    return 1;
  }
  surface = wl_compositor_create_surface(compositor);
  xsurface = xdg_wm_base_get_xdg_surface(wm, surface);
  xdg_surface_add_listener(xsurface, &surfListener, NULL);
  toplevel = xdg_surface_get_toplevel(xsurface);
  xdg_toplevel_add_listener(toplevel, &topListener, NULL);
  xdg_toplevel_set_title(toplevel, title);
  xdg_toplevel_set_app_id(toplevel, appId);
  // Decorations drawn by the compositor, as a desktop's frame has them.
  if (decorations)
    zxdg_toplevel_decoration_v1_set_mode(zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, toplevel),
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  wl_surface_commit(surface);
  char line[256];
  size_t have = 0;
  while (running) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) < 0) break;
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(0, line + have, sizeof line - 1 - have);
      if (n <= 0) break;
      have += (size_t)n;
      line[have] = 0;
      char* end;
      while ((end = strchr(line, '\n'))) {
        *end = 0;
        paintLine(line);
        have -= (size_t)(end + 1 - line);
        memmove(line, end + 1, have + 1);
      }
      if (have == sizeof line - 1) have = 0;  // a line too long for any command
    }
  }
  wl_display_disconnect(display);
  return 0;
}
