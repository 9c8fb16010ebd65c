#pragma once
// Atom names and atoms on one connection, with a cache either way.
#include <map>
#include <mutex>
#include <string>

#include <xcb/xcb.h>

namespace lumaric {

class AtomCache {
 public:
  explicit AtomCache(xcb_connection_t* c) : c_(c) {}
  // XCB_ATOM_NONE when the server cannot be asked.
  xcb_atom_t atom(const std::string& name);
  // Empty when the atom has no name.
  std::string name(xcb_atom_t atom);

 private:
  xcb_connection_t* c_;
  std::mutex mu_;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_atom_t, std::string> names_;
};

// Opens a connection of its own to $DISPLAY (nullptr when there is none)
// and gives its default screen's root.
xcb_connection_t* openOwnConnection(xcb_window_t* root);

}  // namespace lumaric
