/* A fixture X client that maps a window, takes the keyboard focus and logs
 * every pointer and key event it receives as JSON lines on stdout:
 *   {"ev":"press"|"release","button":N,"state":S,"x":X,"y":Y,"rx":RX,"ry":RY,"time":T}
 *   {"ev":"motion","state":S,"x":X,"y":Y,"rx":RX,"ry":RY,"time":T}
 *   {"ev":"keydown"|"keyup","keycode":K,"keysym":SYM,"name":"a","text":"a","state":S,"time":T}
 * Key symbols and text come from xkbcommon with the server's keymap, read
 * again on every keymap change, as a toolkit does.
 * The first line is the window id. Ends when stdin closes.
 *   input-logger [--pos X,Y] [--size WxH] */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

static struct xkb_context *ctx;
static struct xkb_keymap *keymap;
static int32_t device;

static void load_keymap(xcb_connection_t *c) {
  struct xkb_keymap *k = xkb_x11_keymap_new_from_device(ctx, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!k) return;
  if (keymap) xkb_keymap_unref(keymap);
  keymap = k;
}

static void json_string(const char *s) {
  putchar('"');
  for (; *s; ++s) {
    unsigned char ch = (unsigned char)*s;
    if (ch == '"' || ch == '\\') printf("\\%c", ch);
    else if (ch < 0x20) printf("\\u%04x", ch);
    else putchar(ch);
  }
  putchar('"');
}

int main(int argc, char **argv) {
  int x = 0, y = 0;
  unsigned w = 400, h = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--pos")) sscanf(argv[i + 1], "%d,%d", &x, &y);
    else if (!strcmp(argv[i], "--size")) sscanf(argv[i + 1], "%ux%u", &w, &h);
  }
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  uint8_t xkb_event = 0;
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION, 0, NULL, NULL,
                                   &xkb_event, NULL))
    return 1;
  device = xkb_x11_get_core_keyboard_device_id(c);
  ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  load_keymap(c);
  uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                   XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                   XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events_details_t details;
  memset(&details, 0, sizeof details);
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  xcb_xkb_select_events_aux(c, device, events, 0, 0, parts, parts, &details);

  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[2] = {screen->white_pixel,
                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                            XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char *title = "input-logger";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(title), title);
  /* Ask the window manager to keep the position given. */
  uint32_t hints[18] = {0};
  hints[0] = 1 | 4; /* USPosition | PPosition */
  hints[1] = x;
  hints[2] = y;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c, win);
  xcb_flush(c);
  printf("%u\n", win);
  fflush(stdout);

  struct pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    xcb_generic_event_t *ev;
    while ((ev = xcb_poll_for_event(c))) {
      uint8_t type = ev->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
        xcb_flush(c);
        printf("{\"ev\":\"mapped\"}\n");
      } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_MOTION_NOTIFY) {
        xcb_button_press_event_t *b = (xcb_button_press_event_t *)ev;
        if (type == XCB_MOTION_NOTIFY)
          printf("{\"ev\":\"motion\",");
        else
          printf("{\"ev\":\"%s\",\"button\":%u,", type == XCB_BUTTON_PRESS ? "press" : "release", b->detail);
        printf("\"state\":%u,\"x\":%d,\"y\":%d,\"rx\":%d,\"ry\":%d,\"time\":%u}\n", b->state, b->event_x, b->event_y,
               b->root_x, b->root_y, b->time);
      } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        xcb_key_press_event_t *k = (xcb_key_press_event_t *)ev;
        xkb_keysym_t sym = 0;
        char text[64] = "", name[64] = "";
        if (keymap) {
          struct xkb_state *st = xkb_state_new(keymap);
          xkb_state_update_mask(st, k->state & 0xff, 0, 0, 0, 0, (k->state >> 13) & 3);
          sym = xkb_state_key_get_one_sym(st, k->detail);
          xkb_state_key_get_utf8(st, k->detail, text, sizeof text);
          xkb_keysym_get_name(sym, name, sizeof name);
          xkb_state_unref(st);
        }
        printf("{\"ev\":\"%s\",\"keycode\":%u,\"keysym\":%u,\"name\":", type == XCB_KEY_PRESS ? "keydown" : "keyup",
               k->detail, sym);
        json_string(name);
        printf(",\"text\":");
        json_string(text);
        printf(",\"state\":%u,\"time\":%u}\n", k->state, k->time);
      } else if (type == XCB_MAPPING_NOTIFY || (type == xkb_event && xkb_event)) {
        load_keymap(c);
      }
      free(ev);
    }
    fflush(stdout);
    if (xcb_connection_has_error(c)) return 1;
    if (poll(fds, 2, -1) < 0) return 1;
    if (fds[1].revents) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  xcb_disconnect(c);
  return 0;
}
