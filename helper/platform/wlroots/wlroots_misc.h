#pragma once
// The small parts of the wlroots backend: permissions and power.
#include "platform/permissions.h"
#include "platform/power.h"
#include "platform/wlroots/wayland_connection.h"
#include "platform/wlroots/wlroots_input.h"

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
// control. Activity is what the compositor sees from the virtual pointer (a
// motion by nothing); keeping the display awake is that activity repeated
// for as long as it is held (the caller repeats it), so an idle daemon
// (swayidle) neither blanks nor locks. The lock state comes from a screen
// saver service on the session bus where the desktop has one.
class WlrootsPower : public Power {
 public:
  explicit WlrootsPower(WlrootsInput& input) : input_(input) {}
  void declareUserActivity(const std::string&) override { input_.nudge(); }
  uint32_t preventDisplaySleep(const std::string&) override { return input_.nudge() ? 1 : 0; }
  std::optional<nlohmann::json> sessionInfo() override;

 private:
  WlrootsInput& input_;
};

}  // namespace lumaric
