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

LaunchOptions parseLaunchOptions(const std::vector<std::string>& argv) {
  LaunchOptions o;
  o.args.push_back(argv.empty() ? "lumaric-helper" : argv[0]);
  size_t i = 1;
  for (; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--sim") {
      o.sim = true;
      continue;
    }
    if (a != "--world" && a != "--log") break;
    if (i + 1 >= argv.size()) {
      o.error = "lumaric-helper: " + a + " needs a file";
      return o;
    }
    (a == "--world" ? o.worldFile : o.logFile) = argv[++i];
    o.sim = true;
  }
  if (i < argv.size()) o.args.insert(o.args.end(), argv.begin() + long(i), argv.end());
  return o;
}

}  // namespace lumaric
