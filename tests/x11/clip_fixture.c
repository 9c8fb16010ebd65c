/* A stand-in for the X clipboard tools the tests need beyond xclip.
 *   clip-fixture owner [SELECTION]  prints "<window> <pid>" of the selection's
 *                                   owner (_NET_WM_PID, 0 when unknown), "0 0" when none
 *   clip-fixture read TARGET        writes CLIPBOARD's data for TARGET to stdout
 *                                   and "<incr|direct> <type>" to stderr; exits 1 when refused
 *   clip-fixture manager            a clipboard manager: owns CLIPBOARD_MANAGER, and on
 *                                   SAVE_TARGETS reads the owner's targets, answers, then
 *                                   takes CLIPBOARD and serves what it saved (no INCR).
 *                                   Prints "ready" and then "saved N" for each save.
 *   clip-fixture multiple T...      converts CLIPBOARD to MULTIPLE with the pairs (T, FIXTURE_Tn)
 *                                   and prints a line per pair: "T LENGTH TYPE", "T refused"
 *   clip-fixture mute               owns CLIPBOARD and answers nothing (a hung owner);
 *                                   prints "ready" */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_connection_t* c;
static xcb_window_t root, win;

static xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

static char* atom_name(xcb_atom_t a) {
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), NULL);
  if (!r) return strdup("");
  int n = xcb_get_atom_name_name_length(r);
  char* s = malloc(n + 1);
  memcpy(s, xcb_get_atom_name_name(r), n);
  s[n] = 0;
  free(r);
  return s;
}

/* The next event accepted by want(), or NULL after 3 s of nothing accepted. */
static xcb_generic_event_t* wait_for(int (*want)(xcb_generic_event_t*, void*), void* arg) {
  int waited = 0;
  for (;;) {
    xcb_generic_event_t* ev;
    while ((ev = xcb_poll_for_event(c))) {
      if (want(ev, arg)) return ev;
      free(ev);
    }
    if (xcb_connection_has_error(c) || waited >= 3000) return NULL;
    struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, 50);
    waited += 50;
  }
}

static int is_notify(xcb_generic_event_t* e, void* arg) {
  (void)arg;
  return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
}

static int is_new_value(xcb_generic_event_t* e, void* arg) {
  xcb_property_notify_event_t* p = (xcb_property_notify_event_t*)e;
  return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->atom == *(xcb_atom_t*)arg &&
         p->state == XCB_PROPERTY_NEW_VALUE;
}

struct data {
  char* bytes;
  size_t len;
  xcb_atom_t type;
  int format, incr;
};

/* Reads and deletes the property; appends to d. */
static int take(xcb_atom_t prop, struct data* d) {
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 1, win, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 26), NULL);
  if (!r) return -1;
  int n = xcb_get_property_value_length(r);
  d->bytes = realloc(d->bytes, d->len + n + 1);
  memcpy(d->bytes + d->len, xcb_get_property_value(r), n);
  d->len += n;
  if (!d->type || d->type == atom("INCR")) {
    d->type = r->type;
    d->format = r->format;
  }
  free(r);
  return n;
}

/* Converts CLIPBOARD to target into our window; 0 on success. */
static int convert(xcb_atom_t target, struct data* d) {
  xcb_atom_t prop = atom("FIXTURE_DATA");
  memset(d, 0, sizeof *d);
  xcb_convert_selection(c, win, atom("CLIPBOARD"), target, prop, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_selection_notify_event_t* n = (xcb_selection_notify_event_t*)wait_for(is_notify, NULL);
  if (!n || n->property == XCB_NONE) {
    free(n);
    return -1;
  }
  free(n);
  take(prop, d);
  xcb_flush(c);
  if (d->type != atom("INCR")) return 0;
  d->incr = 1;
  d->len = 0;
  d->type = XCB_NONE;
  for (;;) {
    xcb_generic_event_t* ev = wait_for(is_new_value, &prop);
    int got = ev ? take(prop, d) : -1;
    free(ev);
    xcb_flush(c);
    if (got == 0) return 0;
    if (got < 0) {  /* nothing of a failed transfer is kept */
      free(d->bytes);
      memset(d, 0, sizeof *d);
      return -1;
    }
  }
}

static void open_display(void) {
  int screen = 0;
  c = xcb_connect(NULL, &screen);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "clip-fixture: no display\n");
    exit(2);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  root = it.data->root;
  win = xcb_generate_id(c);
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}

static int cmd_owner(const char* selection) {
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(selection)), NULL);
  xcb_window_t owner = r ? r->owner : XCB_NONE;
  free(r);
  unsigned pid = 0;
  if (owner) {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, owner, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), NULL);
    if (p && xcb_get_property_value_length(p) == 4) pid = *(uint32_t*)xcb_get_property_value(p);
    free(p);
  }
  printf("%u %u\n", owner, pid);
  return 0;
}

static int cmd_read(const char* target) {
  struct data d;
  if (convert(atom(target), &d) != 0) return 1;
  fwrite(d.bytes, 1, d.len, stdout);
  char* type = atom_name(d.type);
  fprintf(stderr, "%s %s\n", d.incr ? "incr" : "direct", type);
  free(type);
  free(d.bytes);
  return 0;
}

struct saved {
  xcb_atom_t target;
  struct data d;
};

static int cmd_manager(void) {
  xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), save = atom("SAVE_TARGETS"), clipboard = atom("CLIPBOARD"),
             targets = atom("TARGETS");
  xcb_set_selection_owner(c, win, manager, XCB_CURRENT_TIME);
  xcb_flush(c);
  printf("ready\n");
  fflush(stdout);
  struct saved* kept = NULL;
  int nkept = 0;
  xcb_generic_event_t* ev;
  while ((ev = xcb_wait_for_event(c))) {
    if ((ev->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
      free(ev);
      continue;
    }
    xcb_selection_request_event_t* e = (xcb_selection_request_event_t*)ev;
    xcb_selection_notify_event_t n = {0};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e->time;
    n.requestor = e->requestor;
    n.selection = e->selection;
    n.target = e->target;
    n.property = XCB_NONE;
    if (e->selection == manager && e->target == save) {
      /* The targets to save: the request's property, else all the owner has. */
      xcb_atom_t* list = NULL;
      int count = 0;
      if (e->property) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, e->requestor, e->property, XCB_ATOM_ATOM, 0, 1024), NULL);
        if (p && (count = xcb_get_property_value_length(p) / 4) > 0) {
          list = malloc(count * 4);
          memcpy(list, xcb_get_property_value(p), count * 4);
        }
        free(p);
      }
      if (!count) {
        struct data t;
        if (convert(targets, &t) == 0) {
          list = (xcb_atom_t*)t.bytes;
          count = t.len / 4;
        }
      }
      for (int i = 0; i < nkept; ++i) free(kept[i].d.bytes);
      free(kept);
      kept = calloc(count + 1, sizeof *kept);
      nkept = 0;
      for (int i = 0; i < count; ++i) {
        char* name = atom_name(list[i]);
        int meta = !strcmp(name, "TARGETS") || !strcmp(name, "MULTIPLE") || !strcmp(name, "TIMESTAMP") ||
                   !strcmp(name, "SAVE_TARGETS");
        free(name);
        if (meta || convert(list[i], &kept[nkept].d) != 0) continue;
        kept[nkept++].target = list[i];
      }
      free(list);
      n.property = e->property;
      xcb_send_event(c, 0, e->requestor, 0, (const char*)&n);
      xcb_set_selection_owner(c, win, clipboard, XCB_CURRENT_TIME);
      xcb_flush(c);
      printf("saved %d\n", nkept);
      fflush(stdout);
      free(ev);
      continue;
    }
    if (e->selection == clipboard) {
      xcb_atom_t prop = e->property ? e->property : e->target;
      if (e->target == targets) {
        xcb_atom_t* list = calloc(nkept + 1, sizeof *list);
        list[0] = targets;
        for (int i = 0; i < nkept; ++i) list[i + 1] = kept[i].target;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, prop, XCB_ATOM_ATOM, 32, nkept + 1, list);
        free(list);
        n.property = prop;
      }
      for (int i = 0; i < nkept; ++i)
        if (kept[i].target == e->target) {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, prop, kept[i].d.type, 8, kept[i].d.len,
                              kept[i].d.bytes);
          n.property = prop;
        }
    }
    xcb_send_event(c, 0, e->requestor, 0, (const char*)&n);
    xcb_flush(c);
    free(ev);
  }
  return 0;
}

static int cmd_multiple(int n, char** names) {
  xcb_atom_t pairs[128];
  if (n > 64) n = 64;
  for (int i = 0; i < n; ++i) {
    char prop[32];
    snprintf(prop, sizeof prop, "FIXTURE_T%d", i);
    pairs[2 * i] = atom(names[i]);
    pairs[2 * i + 1] = atom(prop);
  }
  xcb_atom_t multi = atom("FIXTURE_MULTIPLE");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, multi, atom("ATOM_PAIR"), 32, 2 * n, pairs);
  xcb_convert_selection(c, win, atom("CLIPBOARD"), atom("MULTIPLE"), multi, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_selection_notify_event_t* e = (xcb_selection_notify_event_t*)wait_for(is_notify, NULL);
  if (!e || e->property != multi) return 1;
  free(e);
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 1, win, multi, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), NULL);
  if (!r || xcb_get_property_value_length(r) != 8 * n) return 1;
  xcb_atom_t* answered = xcb_get_property_value(r);
  for (int i = 0; i < n; ++i) {
    if (answered[2 * i] == XCB_NONE) {
      printf("%s refused\n", names[i]);
      continue;
    }
    struct data d = {0};
    take(pairs[2 * i + 1], &d);
    char* type = atom_name(d.type);
    printf("%s %zu %s\n", names[i], d.len, type);
    free(type);
    free(d.bytes);
  }
  free(r);
  return 0;
}

static int cmd_mute(void) {
  xcb_set_selection_owner(c, win, atom("CLIPBOARD"), XCB_CURRENT_TIME);
  xcb_flush(c);
  printf("ready\n");
  fflush(stdout);
  xcb_generic_event_t* ev;
  while ((ev = xcb_wait_for_event(c))) free(ev);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  open_display();
  if (!strcmp(argv[1], "owner")) return cmd_owner(argc > 2 ? argv[2] : "CLIPBOARD");
  if (!strcmp(argv[1], "read") && argc > 2) return cmd_read(argv[2]);
  if (!strcmp(argv[1], "manager")) return cmd_manager();
  if (!strcmp(argv[1], "mute")) return cmd_mute();
  if (!strcmp(argv[1], "multiple")) return cmd_multiple(argc - 2, argv + 2);
  return 2;
}
