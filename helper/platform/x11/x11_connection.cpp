#include "platform/x11/x11_connection.h"

#include <cstdlib>
#include <cstring>

namespace lumaric {

X11Connection::~X11Connection() {
  if (ewmh_) xcb_ewmh_connection_wipe(ewmh_.get());
  if (!conn_) return;
  // Closing a socket with unread events in it resets the connection, and the
  // server then drops requests it has not processed yet (a last activation or
  // screen-saver reset). One round trip first makes sure all were handled.
  if (!xcb_connection_has_error(conn_)) free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  xcb_disconnect(conn_);
}

xcb_connection_t* connectX(const char* display, int* screen) {
  static std::mutex mu;
  std::lock_guard g(mu);
  return xcb_connect(display, screen);
}

void X11Connection::open() {
  tried_ = true;
  // xcb_connect with no DISPLAY fails cleanly; guard anyway so that an empty
  // variable never picks a default server.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  int screenNumber = 0;
  xcb_connection_t* c = connectX(display, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  auto ewmh = std::make_unique<xcb_ewmh_connection_t>();
  std::memset(ewmh.get(), 0, sizeof *ewmh);
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, ewmh.get());
  const char* gtkName = "_GTK_APPLICATION_ID";
  auto gtkCookie = xcb_intern_atom(c, 0, std::strlen(gtkName), gtkName);
  const char* ctName = "COMPOUND_TEXT";
  auto ctCookie = xcb_intern_atom(c, 0, std::strlen(ctName), ctName);
  if (!xcb_ewmh_init_atoms_replies(ewmh.get(), cookies, nullptr)) {
    xcb_disconnect(c);
    return;
  }
  XReply<xcb_intern_atom_reply_t> gtk(xcb_intern_atom_reply(c, gtkCookie, nullptr));
  gtkAppId_ = gtk ? gtk->atom : xcb_atom_t(XCB_ATOM_NONE);
  XReply<xcb_intern_atom_reply_t> ct(xcb_intern_atom_reply(c, ctCookie, nullptr));
  compoundText_ = ct ? ct->atom : xcb_atom_t(XCB_ATOM_NONE);
  conn_ = c;
  ewmh_ = std::move(ewmh);
  root_ = it.data->root;
}

xcb_connection_t* X11Connection::conn() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!tried_) open();
  if (conn_ && xcb_connection_has_error(conn_)) return nullptr;
  return conn_;
}

xcb_ewmh_connection_t* X11Connection::ewmh() {
  std::lock_guard<std::mutex> lock(mu_);
  return ewmh_.get();
}

xcb_window_t X11Connection::root() {
  std::lock_guard<std::mutex> lock(mu_);
  return root_;
}

}  // namespace lumaric
