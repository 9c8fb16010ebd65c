#include "platform/x11/x11_display_layout.h"

#include <algorithm>
#include <set>

#include <xcb/randr.h>

namespace lumaric {
namespace {

bool quarterTurn(uint16_t rotation) {
  return rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
}

DisplayMode modeFrom(const xcb_randr_mode_info_t& m, bool swap) {
  DisplayMode d;
  d.id = m.id;
  d.pixelWidth = swap ? m.height : m.width;
  d.pixelHeight = swap ? m.width : m.height;
  // One point is one pixel: the X server has no notion of a desktop scale.
  d.width = double(d.pixelWidth);
  d.height = double(d.pixelHeight);
  // Interlaced and double-scan modes flicker or halve the lines; below
  // 640 by 480 desktops do not lay out.
  d.usableForDesktopGUI = !(m.mode_flags & (XCB_RANDR_MODE_FLAG_INTERLACE | XCB_RANDR_MODE_FLAG_DOUBLE_SCAN)) &&
                          m.width >= 640 && m.height >= 480;
  return d;
}

std::vector<DisplayInfo> randrDisplays(xcb_connection_t* c, xcb_window_t root) {
  std::vector<DisplayInfo> out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return out;
  XReply<xcb_randr_query_version_reply_t> ver(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  if (!ver || (ver->major_version == 1 && ver->minor_version < 3)) return out;
  XReply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!res) return out;
  XReply<xcb_randr_get_output_primary_reply_t> primary(
      xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
  const xcb_randr_output_t primaryId = primary ? primary->output : XCB_NONE;

  const xcb_randr_mode_info_t* modeInfos = xcb_randr_get_screen_resources_current_modes(res.get());
  const int modeCount = xcb_randr_get_screen_resources_current_modes_length(res.get());
  auto findMode = [&](xcb_randr_mode_t id) -> const xcb_randr_mode_info_t* {
    for (int i = 0; i < modeCount; ++i)
      if (modeInfos[i].id == id) return &modeInfos[i];
    return nullptr;
  };

  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
  const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(res.get());
  std::vector<xcb_randr_get_output_info_cookie_t> cookies;
  for (int i = 0; i < outputCount; ++i)
    cookies.push_back(xcb_randr_get_output_info(c, outputs[i], res->config_timestamp));
  std::set<xcb_randr_crtc_t> usedCrtcs;
  for (int i = 0; i < outputCount; ++i) {
    XReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, cookies[i], nullptr));
    // A CRTC driving the output makes it lit, whatever the connection state says
    // (virtual outputs report "disconnected").
    if (!info || info->crtc == XCB_NONE) continue;
    if (!usedCrtcs.insert(info->crtc).second) continue;  // a mirror of an output already listed
    XReply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
    if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
    const bool swap = quarterTurn(crtc->rotation);
    DisplayInfo d;
    d.id = outputs[i];
    d.rootRect = Rect{double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
    if (auto* m = findMode(crtc->mode)) d.current = modeFrom(*m, swap);
    const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info.get());
    for (int k = 0; k < xcb_randr_get_output_info_modes_length(info.get()); ++k)
      if (auto* m = findMode(modes[k])) d.modes.push_back(modeFrom(*m, swap));
    if (d.id == primaryId)
      out.insert(out.begin(), std::move(d));
    else
      out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

Point DisplayLayout::toGlobal(double rootX, double rootY) const {
  Rect m = mainRootRect();
  return {rootX - m.x, rootY - m.y};
}

Point DisplayLayout::toRoot(Point global) const {
  Rect m = mainRootRect();
  return {global.x + m.x, global.y + m.y};
}

DisplayLayout readDisplayLayout(X11Connection& x) {
  DisplayLayout layout;
  xcb_connection_t* c = x.conn();
  if (!c) return layout;
  layout.displays = randrDisplays(c, x.root());
  if (!layout.displays.empty()) return layout;
  XReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, x.root()), nullptr));
  if (!geo) return layout;
  DisplayInfo d;
  d.id = x.root();
  d.rootRect = Rect{0, 0, double(geo->width), double(geo->height)};
  DisplayMode m;
  m.pixelWidth = geo->width;
  m.pixelHeight = geo->height;
  m.width = double(geo->width);
  m.height = double(geo->height);
  d.current = m;
  d.modes = {m};
  layout.displays.push_back(std::move(d));
  return layout;
}

}  // namespace lumaric
