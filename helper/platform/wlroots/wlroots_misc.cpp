#include "platform/wlroots/wlroots_misc.h"

#include "platform/linux/a11y_bus.h"
#include "platform/linux/screen_saver.h"

namespace lumaric {

bool WlrootsPermissions::screenCaptureAllowed() {
  return conn_.ok() && conn_.screencopy() && conn_.shm() && !conn_.outputs().empty();
}

bool WlrootsPermissions::accessibilityTrusted(bool prompt) { return a11yTrusted(prompt); }

std::optional<nlohmann::json> WlrootsPower::sessionInfo() { return screenSaverSessionInfo(); }

}  // namespace lumaric
