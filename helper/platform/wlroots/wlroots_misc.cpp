#include "platform/wlroots/wlroots_misc.h"

#include "platform/linux/a11y_bus.h"

namespace lumaric {

bool WlrootsPermissions::screenCaptureAllowed() {
  return conn_.ok() && conn_.screencopy() && conn_.shm() && !conn_.outputs().empty();
}

bool WlrootsPermissions::accessibilityTrusted(bool prompt) { return a11yTrusted(prompt); }

}  // namespace lumaric
