#include "platform/x11/x11_permissions.h"

#include "platform/linux/a11y_bus.h"

namespace lumaric {

// X11 has no capture permission: capture is allowed when the display can be
// opened and its pixels read (a 1x1 image of the root window).
bool X11Permissions::screenCaptureAllowed() {
  xcb_connection_t* c = x_.conn();
  if (!c) return false;
  XReply<xcb_get_image_reply_t> img(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), 0, 0, 1, 1, ~0u), nullptr));
  return img != nullptr;
}

// There is nobody to ask: the request is the check itself.
bool X11Permissions::requestScreenCapture() { return screenCaptureAllowed(); }

bool X11Permissions::accessibilityTrusted(bool prompt) { return a11yTrusted(prompt); }

}  // namespace lumaric
