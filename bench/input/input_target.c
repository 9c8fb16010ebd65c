/* The far end of the input benchmark: a window on $DISPLAY that fills itself
 * with one of two colours and swaps them on every button press, and that
 * pastes the CLIPBOARD (UTF8_STRING, following INCR transfers) when it gets
 * Control+V. Each event is a line on standard output with a CLOCK_MONOTONIC
 * time stamp in microseconds:
 *   ready WINDOW
 *   press T            a button press arrived
 *   painted T          the new colour is drawn and the server has it
 *   key T              Control+V arrived
 *   pasted T BYTES     the whole clipboard text has arrived
 * It stays until standard input closes. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static long long now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

int main(void) {
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const unsigned colors[2] = {0x204080, 0xe0c020};
  int which = 0;
  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[2] = {colors[0], XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS |
                                       XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 600, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char *title = "input-target";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(title), title);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &colors[0]);
  xcb_map_window(c, w);
  xcb_flush(c);
  xcb_atom_t clipboard = atom(c, "CLIPBOARD"), utf8 = atom(c, "UTF8_STRING"), incr = atom(c, "INCR");
  xcb_atom_t prop = atom(c, "BENCH_PASTE");
  /* Key codes that carry v in the current map, read once. */
  const xcb_setup_t *setup = xcb_get_setup(c);
  xcb_get_keyboard_mapping_reply_t *km = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), NULL);
  int per = km ? km->keysyms_per_keycode : 0;
  xcb_keysym_t *syms = km ? xcb_get_keyboard_mapping_keysyms(km) : NULL;
  printf("ready %u\n", w);
  fflush(stdout);

  long pasted = 0;
  int receiving = 0, incremental = 0;
  struct pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    xcb_generic_event_t *ev;
    while ((ev = xcb_poll_for_event(c))) {
      switch (ev->response_type & 0x7f) {
        case XCB_EXPOSE: {
          xcb_rectangle_t r = {0, 0, 600, 400};
          xcb_poly_fill_rectangle(c, w, gc, 1, &r);
          xcb_flush(c);
          break;
        }
        case XCB_BUTTON_PRESS: {
          printf("press %lld\n", now_us());
          which ^= 1;
          xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colors[which]);
          xcb_rectangle_t r = {0, 0, 600, 400};
          xcb_poly_fill_rectangle(c, w, gc, 1, &r);
          free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
          printf("painted %lld\n", now_us());
          fflush(stdout);
          break;
        }
        case XCB_KEY_PRESS: {
          xcb_key_press_event_t *k = (xcb_key_press_event_t *)ev;
          int i = k->detail - setup->min_keycode;
          if (syms && (k->state & XCB_MOD_MASK_CONTROL) && i >= 0 && (syms[i * per] == 'v' || syms[i * per] == 'V')) {
            printf("key %lld\n", now_us());
            fflush(stdout);
            pasted = 0;
            receiving = 1;
            incremental = 0;
            xcb_convert_selection(c, w, clipboard, utf8, prop, k->time);
            xcb_flush(c);
          }
          break;
        }
        case XCB_SELECTION_NOTIFY: {
          xcb_selection_notify_event_t *n = (xcb_selection_notify_event_t *)ev;
          if (!receiving) break;
          if (n->property == XCB_NONE) {
            printf("pasted %lld 0\n", now_us());
            fflush(stdout);
            receiving = 0;
            break;
          }
          xcb_get_property_reply_t *p =
              xcb_get_property_reply(c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 28), NULL);
          if (p && p->type == incr) {
            incremental = 1; /* deleting the property asked for the first chunk */
          } else if (p) {
            pasted = xcb_get_property_value_length(p);
            printf("pasted %lld %ld\n", now_us(), pasted);
            fflush(stdout);
            receiving = 0;
          }
          free(p);
          xcb_flush(c);
          break;
        }
        case XCB_PROPERTY_NOTIFY: {
          xcb_property_notify_event_t *n = (xcb_property_notify_event_t *)ev;
          if (!receiving || !incremental || n->atom != prop || n->state != XCB_PROPERTY_NEW_VALUE) break;
          xcb_get_property_reply_t *p =
              xcb_get_property_reply(c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 28), NULL);
          int len = p ? xcb_get_property_value_length(p) : 0;
          free(p);
          xcb_flush(c);
          if (len == 0) {
            printf("pasted %lld %ld\n", now_us(), pasted);
            fflush(stdout);
            receiving = 0;
          } else {
            pasted += len;
          }
          break;
        }
      }
      free(ev);
    }
    if (xcb_connection_has_error(c)) return 1;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  free(km);
  xcb_disconnect(c);
  return 0;
}
