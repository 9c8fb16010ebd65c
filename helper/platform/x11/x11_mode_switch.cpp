#include "platform/x11/x11_mode_switch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xcb/randr.h>

#include "platform/x11/x11_connection.h"

namespace lumaric::x11modes {
namespace {

constexpr const char* kOriginalsName = "_LUMARIC_ORIGINAL_MODE";
constexpr const char* kGuardsName = "_LUMARIC_MODE_GUARDS";
constexpr const char* kGuardProcessName = "_LUMARIC_GUARD_PROCESS";

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  XReply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<uint32_t> readCardinals(xcb_connection_t* c, xcb_window_t root, const char* name, xcb_atom_t type) {
  std::vector<uint32_t> out;
  xcb_atom_t a = atom(c, name);
  if (a == XCB_ATOM_NONE) return out;
  XReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, a, type, 0, 4096), nullptr));
  if (!r || r->format != 32 || r->type != type) return out;
  auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  out.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
  return out;
}

void writeCardinals(xcb_connection_t* c, xcb_window_t root, const char* name, xcb_atom_t type,
                    const std::vector<uint32_t>& v) {
  xcb_atom_t a = atom(c, name);
  if (a == XCB_ATOM_NONE) return;
  if (v.empty())
    xcb_delete_property(c, root, a);
  else
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, a, type, 32, uint32_t(v.size()), v.data());
}

const xcb_screen_t* screenOf(xcb_connection_t* c, xcb_window_t root) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
    if (it.data->root == root) return it.data;
  return nullptr;
}

// Millimetres for `px` pixels at the resolution the server announced.
uint32_t millimetres(uint32_t px, uint16_t setupPx, uint16_t setupMm) {
  double perPx = setupPx && setupMm ? double(setupMm) / setupPx : 25.4 / 96;
  return uint32_t(std::max<long>(1, std::lround(px * perPx)));
}

int32_t setScreenSize(xcb_connection_t* c, xcb_window_t root, uint32_t w, uint32_t h) {
  const xcb_screen_t* s = screenOf(c, root);
  uint32_t mmW = s ? millimetres(w, s->width_in_pixels, s->width_in_millimeters) : millimetres(w, 0, 0);
  uint32_t mmH = s ? millimetres(h, s->height_in_pixels, s->height_in_millimeters) : millimetres(h, 0, 0);
  XReply<xcb_generic_error_t> e(
      xcb_request_check(c, xcb_randr_set_screen_size_checked(c, root, uint16_t(w), uint16_t(h), mmW, mmH)));
  return e ? e->error_code : 0;
}

struct Crtc {
  xcb_randr_crtc_t id;
  XReply<xcb_randr_get_crtc_info_reply_t> info;
};

// One attempt; `stale` is set when the configuration changed under it.
int32_t trySetOutputMode(xcb_connection_t* c, xcb_window_t root, uint32_t output, uint32_t mode, bool& stale) {
  XReply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!res) return kCannotComplete;
  const xcb_timestamp_t cfgTime = res->config_timestamp;
  XReply<xcb_randr_get_output_info_reply_t> out(
      xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, cfgTime), nullptr));
  if (!out || out->crtc == XCB_NONE) return kIllegalArgument;
  const xcb_randr_mode_t* outModes = xcb_randr_get_output_info_modes(out.get());
  const int outModeCount = xcb_randr_get_output_info_modes_length(out.get());
  if (std::find(outModes, outModes + outModeCount, mode) == outModes + outModeCount) return kIllegalArgument;
  const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(res.get());
  const int infoCount = xcb_randr_get_screen_resources_current_modes_length(res.get());
  const xcb_randr_mode_info_t* target = nullptr;
  for (int i = 0; i < infoCount; ++i)
    if (infos[i].id == mode) target = &infos[i];
  if (!target) return kIllegalArgument;

  const xcb_randr_crtc_t* crtcIds = xcb_randr_get_screen_resources_current_crtcs(res.get());
  const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
  std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
  for (int i = 0; i < crtcCount; ++i) cookies.push_back(xcb_randr_get_crtc_info(c, crtcIds[i], cfgTime));
  std::vector<Crtc> crtcs;
  for (int i = 0; i < crtcCount; ++i)
    crtcs.push_back(
        {crtcIds[i], XReply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr))});
  const Crtc* ours = nullptr;
  for (const auto& k : crtcs)
    if (k.id == out->crtc) ours = &k;
  if (!ours || !ours->info) return kCannotComplete;
  const auto& info = *ours->info;
  if (info.mode == mode) return 0;

  const bool quarter = info.rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
  const uint32_t newW = quarter ? target->height : target->width;
  const uint32_t newH = quarter ? target->width : target->height;
  // The screen after the change: the bounding box of every lit CRTC.
  uint32_t fbW = 0, fbH = 0;
  for (const auto& k : crtcs) {
    if (!k.info || k.info->mode == XCB_NONE) continue;
    const bool isOurs = &k == ours;
    fbW = std::max<uint32_t>(fbW, uint32_t(std::max<int>(0, k.info->x)) + (isOurs ? newW : k.info->width));
    fbH = std::max<uint32_t>(fbH, uint32_t(std::max<int>(0, k.info->y)) + (isOurs ? newH : k.info->height));
  }
  XReply<xcb_randr_get_screen_size_range_reply_t> range(
      xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, root), nullptr));
  if (range && (fbW < range->min_width || fbH < range->min_height || fbW > range->max_width || fbH > range->max_height))
    return kRangeCheck;
  XReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
  if (!geo) return kCannotComplete;
  const uint32_t curW = geo->width, curH = geo->height;

  // Grow first, so that the CRTC fits the screen at every step.
  const uint32_t growW = std::max(curW, fbW), growH = std::max(curH, fbH);
  if (growW != curW || growH != curH)
    if (int32_t e = setScreenSize(c, root, growW, growH)) return e;
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
      c,
      xcb_randr_set_crtc_config(c, out->crtc, XCB_CURRENT_TIME, cfgTime, info.x, info.y, mode, info.rotation,
                                uint32_t(xcb_randr_get_crtc_info_outputs_length(&info)),
                                xcb_randr_get_crtc_info_outputs(&info)),
      &error));
  XReply<xcb_generic_error_t> err(error);
  int32_t rc = 0;
  if (err)
    rc = err->error_code;
  else if (!set)
    rc = kCannotComplete;
  else if (set->status == XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME) {
    stale = true;
    rc = kFailure;
  } else if (set->status != XCB_RANDR_SET_CONFIG_SUCCESS)
    rc = kFailure;
  if (rc) {
    // Leave the screen as it was.
    if (growW != curW || growH != curH) setScreenSize(c, root, curW, curH);
    return rc;
  }
  if (fbW != growW || fbH != growH) setScreenSize(c, root, fbW, fbH);
  return 0;
}

}  // namespace

bool hasRandr12(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return false;
  XReply<xcb_randr_query_version_reply_t> v(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  return v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
}

int32_t setOutputMode(xcb_connection_t* c, xcb_window_t root, uint32_t output, uint32_t mode) {
  if (!c || xcb_connection_has_error(c)) return kCannotComplete;
  if (!hasRandr12(c)) return kNotImplemented;
  int32_t rc = kFailure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool stale = false;
    rc = trySetOutputMode(c, root, output, mode, stale);
    if (!stale) break;
  }
  return rc;
}

std::optional<uint32_t> crtcMode(xcb_connection_t* c, xcb_window_t root, uint32_t output) {
  XReply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!res) return std::nullopt;
  XReply<xcb_randr_get_output_info_reply_t> out(
      xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, res->config_timestamp), nullptr));
  if (!out || out->crtc == XCB_NONE) return std::nullopt;
  XReply<xcb_randr_get_crtc_info_reply_t> crtc(
      xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, out->crtc, res->config_timestamp), nullptr));
  if (!crtc || crtc->mode == XCB_NONE) return std::nullopt;
  return crtc->mode;
}

std::vector<OriginalMode> readOriginals(xcb_connection_t* c, xcb_window_t root) {
  std::vector<uint32_t> raw = readCardinals(c, root, kOriginalsName, XCB_ATOM_CARDINAL);
  std::vector<OriginalMode> out;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back({raw[i], raw[i + 1]});
  return out;
}

void writeOriginals(xcb_connection_t* c, xcb_window_t root, const std::vector<OriginalMode>& v) {
  std::vector<uint32_t> raw;
  for (const auto& o : v) raw.insert(raw.end(), {o.output, o.mode});
  writeCardinals(c, root, kOriginalsName, XCB_ATOM_CARDINAL, raw);
}

std::vector<uint32_t> readGuards(xcb_connection_t* c, xcb_window_t root) {
  return readCardinals(c, root, kGuardsName, XCB_ATOM_WINDOW);
}

void writeGuards(xcb_connection_t* c, xcb_window_t root, const std::vector<uint32_t>& v) {
  writeCardinals(c, root, kGuardsName, XCB_ATOM_WINDOW, v);
}

void writeGuardProcess(xcb_connection_t* c, xcb_window_t window, const GuardProcess& p) {
  writeCardinals(c, window, kGuardProcessName, XCB_ATOM_CARDINAL,
                 {p.pid, uint32_t(p.start >> 32), uint32_t(p.start & 0xffffffffu)});
}

std::optional<GuardProcess> readGuardProcess(xcb_connection_t* c, xcb_window_t window) {
  std::vector<uint32_t> v = readCardinals(c, window, kGuardProcessName, XCB_ATOM_CARDINAL);
  if (v.size() != 3) return std::nullopt;
  return GuardProcess{v[0], uint64_t(v[1]) << 32 | v[2]};
}

ServerGrab::ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
ServerGrab::~ServerGrab() {
  xcb_ungrab_server(c_);
  xcb_flush(c_);
}

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace lumaric::x11modes
