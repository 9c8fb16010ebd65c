#pragma once
// Which backend serves this session, chosen at run time from the session's
// environment.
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

enum class BackendKind { X11, None };

struct BackendChoice {
  BackendKind kind = BackendKind::None;
  // Why no backend fits, for one line on standard error ("no X11 display ...").
  std::string problem;
};

// X11 wherever an X display is named (an X11 session, or XWayland in a
// Wayland session); otherwise none, with the reason.
BackendChoice chooseBackend(const SessionEnv& env);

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
