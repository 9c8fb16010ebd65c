#include "platform/x11/x11_atoms.h"

#include <cstdlib>

#include "platform/x11/x11_connection.h"

namespace lumaric {

xcb_atom_t AtomCache::atom(const std::string& name) {
  {
    std::lock_guard lock(mu_);
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
  }
  XReply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, name.size(), name.data()), nullptr));
  if (!r) return XCB_ATOM_NONE;
  std::lock_guard lock(mu_);
  atoms_[name] = r->atom;
  names_[r->atom] = name;
  return r->atom;
}

std::string AtomCache::name(xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  {
    std::lock_guard lock(mu_);
    auto it = names_.find(atom);
    if (it != names_.end()) return it->second;
  }
  XReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
  if (!r) return {};
  std::string n(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
  std::lock_guard lock(mu_);
  names_[atom] = n;
  atoms_[n] = atom;
  return n;
}

xcb_connection_t* openOwnConnection(xcb_window_t* root) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screen = 0;
  xcb_connection_t* c = connectX(display, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  *root = it.data->root;
  return c;
}

}  // namespace lumaric
