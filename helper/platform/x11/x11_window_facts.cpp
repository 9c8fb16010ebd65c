#include "platform/x11/x11_window_facts.h"

#include <algorithm>
#include <cstring>

#include <xcb/res.h>

#include "platform/x11/x11_text_encoding.h"

namespace lumaric {
namespace {

constexpr uint32_t kMaxLongs = 1 << 16;  // 256 KiB per property is plenty

xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  return xcb_get_property(c, 0, w, prop, type, 0, kMaxLongs);
}

XReply<xcb_get_property_reply_t> answer(xcb_connection_t* c, xcb_get_property_cookie_t ck) {
  return XReply<xcb_get_property_reply_t>(xcb_get_property_reply(c, ck, nullptr));
}

template <class T>
std::vector<T> values32(const xcb_get_property_reply_t* r) {
  std::vector<T> out;
  if (!r || r->format != 32) return out;
  auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
  int n = xcb_get_property_value_length(r) / 4;
  for (int i = 0; i < n; ++i) out.push_back(T(p[i]));
  return out;
}

std::optional<std::string> text8(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) return std::nullopt;
  auto* p = static_cast<const char*>(xcb_get_property_value(r));
  return std::string(p, size_t(xcb_get_property_value_length(r)));
}

// A text property as UTF-8, decoded by the encoding its type declares
// (STRING is Latin-1, COMPOUND_TEXT is ISO 2022, UTF8_STRING and anything else
// is taken as UTF-8); nothing when the property is absent or not 8-bit text.
std::optional<std::string> textProperty(X11Connection& x, const xcb_get_property_reply_t* r) {
  auto bytes = text8(r);
  if (!bytes) return std::nullopt;
  TextEncoding encoding = TextEncoding::Utf8;
  if (r->type == XCB_ATOM_STRING)
    encoding = TextEncoding::Latin1;
  else if (x.compoundText() != XCB_ATOM_NONE && r->type == x.compoundText())
    encoding = TextEncoding::CompoundText;
  return textToUtf8(encoding, *bytes);
}

}  // namespace

bool WindowFacts::hasType(xcb_atom_t a) const { return std::find(types.begin(), types.end(), a) != types.end(); }
bool WindowFacts::hasState(xcb_atom_t a) const { return std::find(states.begin(), states.end(), a) != states.end(); }

std::optional<int32_t> resourcePid(xcb_connection_t* c, xcb_window_t window) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (!ext || !ext->present) return std::nullopt;
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  XReply<xcb_res_query_client_ids_reply_t> r(
      xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
  if (!r) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    uint32_t pid = *xcb_res_client_id_value_value(it.data);
    if (pid > 0 && pid <= 0x7fffffff) return int32_t(pid);
  }
  return std::nullopt;
}

std::vector<WindowFacts> readWindowFacts(X11Connection& x, const std::vector<xcb_window_t>& windows) {
  std::vector<WindowFacts> facts;
  xcb_connection_t* c = x.conn();
  if (!c) return facts;
  xcb_ewmh_connection_t* e = x.ewmh();
  xcb_window_t root = x.root();

  struct Cookies {
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t types, states, extents, pid, netName, wmName, wmClass, gtkId, transient;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) {
    cookies.push_back(
        {xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, root, 0, 0), xcb_get_window_attributes(c, w),
         ask(c, w, e->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM), ask(c, w, e->_NET_WM_STATE, XCB_ATOM_ATOM),
         ask(c, w, e->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL), ask(c, w, e->_NET_WM_PID, XCB_ATOM_CARDINAL),
         ask(c, w, e->_NET_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY), ask(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
         ask(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
         x.gtkApplicationId() ? ask(c, w, x.gtkApplicationId(), e->UTF8_STRING) : xcb_get_property_cookie_t{0},
         ask(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW)});
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    const Cookies& ck = cookies[i];
    WindowFacts f;
    f.window = windows[i];
    XReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, ck.geometry, nullptr));
    XReply<xcb_translate_coordinates_reply_t> org(xcb_translate_coordinates_reply(c, ck.origin, nullptr));
    XReply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, ck.attributes, nullptr));
    auto types = answer(c, ck.types), states = answer(c, ck.states), extents = answer(c, ck.extents),
         pid = answer(c, ck.pid), netName = answer(c, ck.netName), wmName = answer(c, ck.wmName),
         wmClass = answer(c, ck.wmClass), transient = answer(c, ck.transient);
    XReply<xcb_get_property_reply_t> gtkId;
    if (ck.gtkId.sequence) gtkId = answer(c, ck.gtkId);

    f.exists = geo && org;
    if (geo) {
      f.width = geo->width;
      f.height = geo->height;
      f.borderWidth = geo->border_width;
    }
    if (org) {
      f.rootX = org->dst_x;
      f.rootY = org->dst_y;
    }
    f.viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    f.types = values32<xcb_atom_t>(types.get());
    f.states = values32<xcb_atom_t>(states.get());
    auto ext = values32<int32_t>(extents.get());
    if (ext.size() >= 4) f.extents = FrameExtents{ext[0], ext[1], ext[2], ext[3]};
    auto pids = values32<uint32_t>(pid.get());
    if (!pids.empty() && pids[0] > 0 && pids[0] <= 0x7fffffff) f.pid = int32_t(pids[0]);
    if (auto t = textProperty(x, netName.get()))
      f.title = std::move(*t);
    else if (auto t = textProperty(x, wmName.get()))
      f.title = std::move(*t);
    if (auto cls = text8(wmClass.get())) {
      // "instance\0class\0"
      size_t nul = cls->find('\0');
      f.wmInstance = sanitizeUtf8(cls->substr(0, nul));
      if (nul != std::string::npos) {
        std::string rest = cls->substr(nul + 1);
        f.wmClass = sanitizeUtf8(rest.substr(0, rest.find('\0')));
      }
    }
    if (auto id = text8(gtkId.get()); id && !id->empty()) f.gtkAppId = sanitizeUtf8(*id);
    const auto owners = values32<uint32_t>(transient.get());
    f.transient = !owners.empty();
    if (!owners.empty() && owners[0]) f.transientFor = owners[0];
    facts.push_back(std::move(f));
  }
  // Windows of clients that set no _NET_WM_PID (xeyes, many X toolkits).
  for (auto& f : facts)
    if (f.exists && !f.pid) f.pid = resourcePid(c, f.window);
  return facts;
}

std::vector<xcb_window_t> windowListProperty(X11Connection& x, xcb_atom_t property) {
  xcb_connection_t* c = x.conn();
  if (!c) return {};
  auto r = answer(c, ask(c, x.root(), property, XCB_ATOM_WINDOW));
  return values32<xcb_window_t>(r.get());
}

std::optional<xcb_window_t> windowProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* c = x.conn();
  if (!c) return std::nullopt;
  auto v = values32<xcb_window_t>(answer(c, ask(c, window, property, XCB_ATOM_WINDOW)).get());
  if (v.empty() || v[0] == XCB_WINDOW_NONE) return std::nullopt;
  return v[0];
}

}  // namespace lumaric
