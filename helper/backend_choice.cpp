#include "backend_choice.h"

#include <cstdlib>

namespace lumaric {

SessionEnv SessionEnv::fromEnvironment() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  return {get("XDG_SESSION_TYPE"), get("WAYLAND_DISPLAY"), get("DISPLAY")};
}

BackendChoice chooseBackend(const SessionEnv& env) {
  if (!env.display.empty()) return {BackendKind::X11, ""};
  if (env.xdgSessionType == "wayland" || !env.waylandDisplay.empty())
    return {BackendKind::None, "no X11 display: a Wayland session without XWayland (DISPLAY is not set)"};
  return {BackendKind::None, "no X11 display (DISPLAY is not set)"};
}

}  // namespace lumaric
