/* A test window on the X server of $DISPLAY: a solid colour, a title, a
 * WM_CLASS, its pid, and optionally a dock, desktop or always-on-top type. It maps
 * itself, prints its window id on standard output, and stays until killed or
 * until standard input closes. With --keys it also prints "key HEX" (the
 * unshifted keysym) for every key pressed in it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <poll.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

/* The keysym of the key's first column (what it gives without modifiers). */
static void print_key(xcb_connection_t *c, xcb_keycode_t code) {
  xcb_get_keyboard_mapping_reply_t *r =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), NULL);
  unsigned sym = 0;
  if (r && xcb_get_keyboard_mapping_keysyms_length(r) > 0) sym = xcb_get_keyboard_mapping_keysyms(r)[0];
  free(r);
  printf("key %x\n", sym);
  fflush(stdout);
}

static void usage(void) {
  fprintf(stderr, "usage: fixture-window [--title T] [--class C] [--color RRGGBB] [--size WxH] [--pos X,Y]\n"
                  "                      [--type normal|dock|above|dialog|desktop] [--no-pid] [--keys]\n"
                  "                      [--title-hex HEX] [--name-type ATOM] [--no-net-name]\n"
                  "                      [--min WxH] [--max WxH] [--border N]\n"
                  "--title-hex gives the title as raw bytes, --name-type the type of WM_NAME\n"
                  "(default STRING), --no-net-name leaves _NET_WM_NAME unset, --min and --max\n"
                  "give the size hints (equal ones make a window of fixed size), --border the\n"
                  "window's own border width (as Xt applications have before a window manager\n"
                  "takes it off).\n");
  exit(2);
}

int main(int argc, char **argv) {
  const char *title = "fixture", *klass = "fixture-window", *type = "normal";
  unsigned color = 0x3366cc, w = 400, h = 300, border = 0;
  int x = 50, y = 50, setPid = 1, setNetName = 1, keys = 0;
  unsigned minW = 0, minH = 0, maxW = 0, maxH = 0;
  const char *nameType = "STRING";
  char raw[1024];
  size_t titleLen = strlen(title);
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--title") && i + 1 < argc) { title = argv[++i]; titleLen = strlen(title); }
    else if (!strcmp(argv[i], "--title-hex") && i + 1 < argc) {
      const char *hex = argv[++i];
      size_t n = strlen(hex) / 2;
      if (strlen(hex) % 2 || n > sizeof raw) usage();
      for (size_t k = 0; k < n; ++k) {
        unsigned b;
        if (sscanf(hex + 2 * k, "%2x", &b) != 1) usage();
        raw[k] = (char)b;
      }
      title = raw;
      titleLen = n;
    }
    else if (!strcmp(argv[i], "--name-type") && i + 1 < argc) nameType = argv[++i];
    else if (!strcmp(argv[i], "--no-net-name")) setNetName = 0;
    else if (!strcmp(argv[i], "--class") && i + 1 < argc) klass = argv[++i];
    else if (!strcmp(argv[i], "--color") && i + 1 < argc) color = (unsigned)strtoul(argv[++i], NULL, 16);
    else if (!strcmp(argv[i], "--size") && i + 1 < argc) { if (sscanf(argv[++i], "%ux%u", &w, &h) != 2) usage(); }
    else if (!strcmp(argv[i], "--pos") && i + 1 < argc) { if (sscanf(argv[++i], "%d,%d", &x, &y) != 2) usage(); }
    else if (!strcmp(argv[i], "--type") && i + 1 < argc) type = argv[++i];
    else if (!strcmp(argv[i], "--no-pid")) setPid = 0;
    else if (!strcmp(argv[i], "--keys")) keys = 1;
    else if (!strcmp(argv[i], "--min") && i + 1 < argc) { if (sscanf(argv[++i], "%ux%u", &minW, &minH) != 2) usage(); }
    else if (!strcmp(argv[i], "--max") && i + 1 < argc) { if (sscanf(argv[++i], "%ux%u", &maxW, &maxH) != 2) usage(); }
    else if (!strcmp(argv[i], "--border") && i + 1 < argc) border = (unsigned)strtoul(argv[++i], NULL, 10);
    else usage();
  }
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) { fprintf(stderr, "fixture-window: cannot open display\n"); return 1; }
  xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[2] = {color, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   (keys ? XCB_EVENT_MASK_KEY_PRESS : 0)};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, x, y, w, h, border, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, atom(c, nameType), 8, titleLen, title);
  if (setNetName)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        titleLen, title);
  /* WM_CLASS is instance\0class\0 */
  char cls[512];
  int n = snprintf(cls, sizeof cls, "%s%c%s", klass, 0, klass);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, n + 1, cls);
  if (setPid) {
    uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  /* Keep the requested position: a WM_NORMAL_HINTS with program position and size. */
  uint32_t hints[18] = {0};
  hints[0] = 4 | 8; /* PPosition | PSize */
  hints[1] = (uint32_t)x; hints[2] = (uint32_t)y; hints[3] = w; hints[4] = h;
  if (minW) { hints[0] |= 16; hints[5] = minW; hints[6] = minH; } /* PMinSize */
  if (maxW) { hints[0] |= 32; hints[7] = maxW; hints[8] = maxH; } /* PMaxSize */
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (!strcmp(type, "dock")) {
    xcb_atom_t t = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  } else if (!strcmp(type, "desktop")) {
    xcb_atom_t t = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  } else if (!strcmp(type, "dialog")) {
    xcb_atom_t t = atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  } else if (!strcmp(type, "above")) {
    xcb_atom_t st = atom(c, "_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &st);
  } else if (strcmp(type, "normal")) usage();
  xcb_map_window(c, win);
  xcb_flush(c);
  printf("%u\n", win);
  fflush(stdout);
  struct pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    xcb_generic_event_t *e;
    while ((e = xcb_poll_for_event(c))) {
      if (keys && (e->response_type & 0x7f) == XCB_KEY_PRESS) print_key(c, ((xcb_key_press_event_t *)e)->detail);
      free(e);
    }
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  return 0;
}
