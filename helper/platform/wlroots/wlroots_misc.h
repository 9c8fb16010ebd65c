#pragma once
// The small parts of the wlroots backend: permissions and power.
#include "platform/permissions.h"
#include "platform/power.h"
#include "platform/wlroots/wayland_connection.h"

namespace lumaric {

class WlrootsPermissions : public Permissions {
 public:
  explicit WlrootsPermissions(WaylandConnection& conn) : conn_(conn) {}
  // wlroots compositors ask nobody: capture is allowed when the screen copy
  // protocol is offered and an output is there to copy.
  bool screenCaptureAllowed() override;
  bool requestScreenCapture() override { return screenCaptureAllowed(); }
  bool accessibilityTrusted(bool prompt) override;

 private:
  WaylandConnection& conn_;
};

// Wayland gives a client without a surface of its own no idle or lock
// control: input posted by the helper is what keeps the session awake.
class WlrootsPower : public Power {
 public:
  void declareUserActivity(const std::string&) override {}
  uint32_t preventDisplaySleep(const std::string&) override { return 0; }
  std::optional<nlohmann::json> sessionInfo() override { return std::nullopt; }
};

}  // namespace lumaric
