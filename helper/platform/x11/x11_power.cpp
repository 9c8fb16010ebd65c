#include "platform/x11/x11_power.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include "platform/linux/screen_saver.h"

namespace lumaric {
namespace {

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
  return r && r->present;
}

}  // namespace

// Resets the idle timer (which also blanks off the screen saver) and turns a
// display in DPMS standby, suspend or off back on.
void X11Power::declareUserActivity(const std::string&) {
  xcb_connection_t* c = x_.conn();
  if (!c) return;
  xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
  if (hasExtension(c, &xcb_dpms_id)) {
    XReply<xcb_dpms_capable_reply_t> cap(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
    if (cap && cap->capable) xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_ON);
  }
  xcb_flush(c);
}

// MIT-SCREEN-SAVER suspension stops both the screen saver and the DPMS
// timers, and the server lifts it by itself when this client disconnects:
// nothing global is left changed after the process ends (unlike turning DPMS
// off). The shared connection stays open for the life of the process.
uint32_t X11Power::preventDisplaySleep(const std::string&) {
  std::lock_guard<std::mutex> lock(mu_);
  if (suspendId_) return suspendId_;
  xcb_connection_t* c = x_.conn();
  if (!c || !hasExtension(c, &xcb_screensaver_id)) return 0;
  XReply<xcb_screensaver_query_version_reply_t> ver(
      xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr));
  if (!ver || (ver->server_major_version == 1 && ver->server_minor_version < 1)) return 0;
  XReply<xcb_generic_error_t> err(xcb_request_check(c, xcb_screensaver_suspend_checked(c, 1)));
  if (err) return 0;
  suspendId_ = 1;
  return suspendId_;
}

std::optional<nlohmann::json> X11Power::sessionInfo() { return screenSaverSessionInfo(); }

}  // namespace lumaric
