#pragma once
// One shared connection to the X server of $DISPLAY, opened on first use and
// kept for the life of the process (server-side state such as a suspended
// screen saver lasts exactly as long as the connection).
#include <memory>
#include <mutex>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace lumaric {

class X11Connection {
 public:
  X11Connection() = default;
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The live connection, or nullptr when there is no display or the server
  // has gone away. xcb connections may be used from several threads.
  xcb_connection_t* conn();
  // The EWMH atoms and helpers; valid only while conn() is not null.
  xcb_ewmh_connection_t* ewmh();
  xcb_window_t root();
  // Atoms that xcb-ewmh does not intern.
  xcb_atom_t gtkApplicationId() const { return gtkAppId_; }
  xcb_atom_t compoundText() const { return compoundText_; }

 private:
  void open();  // under mu_

  std::mutex mu_;
  bool tried_ = false;
  xcb_connection_t* conn_ = nullptr;
  std::unique_ptr<xcb_ewmh_connection_t> ewmh_;
  xcb_window_t root_ = 0;
  xcb_atom_t gtkAppId_ = XCB_ATOM_NONE;
  xcb_atom_t compoundText_ = XCB_ATOM_NONE;
};

// xcb_connect, one call at a time in the process: the X authority lookup
// behind it (libXau) keeps static state and races when two threads open
// connections at once. Every connection of the backend is opened here.
// Any thread.
xcb_connection_t* connectX(const char* display, int* screen);

// Frees xcb replies.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeDeleter>;

}  // namespace lumaric
