#include "backend_choice.h"

#include <algorithm>
#include <cstdlib>

namespace lumaric {

SessionEnv SessionEnv::fromEnvironment() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  return {get("XDG_SESSION_TYPE"), get("WAYLAND_DISPLAY"), get("DISPLAY")};
}

bool asksCompositor(const SessionEnv& env) { return !env.waylandDisplay.empty() || env.xdgSessionType == "wayland"; }

namespace {

bool offers(const std::vector<std::string>& globals, const char* name) {
  return std::find(globals.begin(), globals.end(), name) != globals.end();
}

// The desktop behind a compositor this build cannot serve, by the globals
// only it announces; empty when it is not recognised.
std::string compositorName(const std::vector<std::string>& globals) {
  if (offers(globals, "org_kde_plasma_shell")) return "KDE Plasma (KWin)";
  if (offers(globals, "weston_capture_v1") || offers(globals, "weston_screenshooter")) return "Weston";
  return "";
}

}  // namespace

BackendChoice chooseBackend(const SessionEnv& env, const std::optional<std::vector<std::string>>& globals) {
  std::string name = env.waylandDisplay.empty() ? "wayland-0" : env.waylandDisplay;
  if (globals) {
    if (offers(*globals, "zwlr_screencopy_manager_v1")) return {BackendKind::Wlroots, true, ""};
    if (offers(*globals, "gtk_shell1")) return {BackendKind::Gnome, true, ""};
    std::string who = compositorName(*globals);
    return {BackendKind::None, true,
            "the Wayland compositor on \"" + name + "\"" + (who.empty() ? "" : " (" + who + ")") +
                " offers no screen copy (zwlr_screencopy_manager_v1) and cannot be served yet: answering as an "
                "empty desktop"};
  }
  if (env.xdgSessionType == "wayland")
    return {BackendKind::None, true,
            "no Wayland compositor answers on \"" + name +
                "\" in this Wayland session: answering as an empty desktop"};
  if (!env.display.empty()) return {BackendKind::X11, false, ""};
  if (!env.waylandDisplay.empty())
    return {BackendKind::None, false,
            "no Wayland compositor answers on \"" + name + "\" and no X11 display (DISPLAY is not set)"};
  return {BackendKind::None, false, "no X11 display (DISPLAY is not set)"};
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
