#pragma once
// Which backend serves this session, chosen at run time from the session's
// environment and, in a Wayland session, from what its compositor offers.
#include <optional>
#include <string>
#include <vector>

namespace lumaric {

// The variables that tell what kind of desktop session this is.
struct SessionEnv {
  std::string xdgSessionType;  // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  static SessionEnv fromEnvironment();
};

enum class BackendKind { X11, Wlroots, Gnome, None };

struct BackendChoice {
  BackendKind kind = BackendKind::None;
  // A Wayland session: the X11 backend must not stand in for a missing one
  // (XWayland shows only its own clients, and a black screen).
  bool wayland = false;
  // Why no backend fits, for one line on standard error ("no X11 display ...").
  std::string problem;
};

// Whether the compositor must be asked before choosing: a Wayland display is
// named, or the session says it is a Wayland one (clients then connect to
// the default display).
bool asksCompositor(const SessionEnv& env);

// `globals`: the interface names the Wayland compositor announced, nothing
// when none answered (or none was asked). A live compositor wins over DISPLAY
// (XWayland); its globals say which Wayland backend serves it: the wlroots
// screen copy protocol gives the wlroots backend, mutter's gtk_shell1 the
// GNOME one (which then works through mutter's D-Bus interfaces). A Wayland session whose
// compositor cannot be served, or does not answer, gets none, with the
// reason. Otherwise X11 wherever an X display is named.
BackendChoice chooseBackend(const SessionEnv& env, const std::optional<std::vector<std::string>>& globals);

// The options before the subcommand: `--sim`, `--world FILE` and `--log FILE`
// (either file implies the simulated backend), in any order and repeated (the
// last file wins). `args` holds the program, then the subcommand and its
// arguments; `error` the usage line of an option without its file.
struct LaunchOptions {
  bool sim = false;
  std::string worldFile, logFile;
  std::vector<std::string> args;
  std::string error;
};
LaunchOptions parseLaunchOptions(const std::vector<std::string>& argv);

}  // namespace lumaric
