// lumaric-helper: the entry on the backend this session calls for.
//   lumaric-helper SUBCOMMAND ...                     the desktop of this session (X11, a
//                                                     wlroots compositor such as sway, or GNOME)
//   lumaric-helper --world FILE [--log FILE] SUBCOMMAND ...
//   lumaric-helper --sim [--log FILE] SUBCOMMAND ...  a simulated desktop, for tests
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "entry.h"
#include "output.h"
#include "platform/sim/sim_platform.h"
#include "platform/gnome/gnome_guards.h"
#include "platform/gnome/gnome_platform.h"
#include "platform/linux/guard_process.h"
#include "platform/wlroots/wayland_probe.h"
#include "platform/wlroots/wlroots_guards.h"
#include "platform/wlroots/wlroots_platform.h"
#include "platform/x11/x11_guard_roles.h"
#include "platform/x11/x11_platform.h"

int main(int argc, char** argv) {
  using namespace lumaric;
  // A streaming session allocates pictures and records of changing sizes on
  // several threads. With glibc's defaults the freed blocks spread over up
  // to eight arenas a core, and the threshold above which blocks are mapped
  // on their own rises to the largest block freed, so whole pictures end up
  // in the arenas, fragment them and are never given back: a long session
  // grows. Two arenas, and pictures (anything of 256 KiB or more) always
  // mapped and unmapped on their own, keep it flat (bench/soak.py shows it).
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  // The guard processes (clipboard, keymap, display modes) run this same
  // executable with their role as the only argument.
  static const std::vector<const guard::Role*> roles = [] {
    std::vector<const guard::Role*> all(x11GuardRoles().begin(), x11GuardRoles().end());
    all.insert(all.end(), wlrootsGuardRoles().begin(), wlrootsGuardRoles().end());
    all.insert(all.end(), gnomeGuardRoles().begin(), gnomeGuardRoles().end());
    return all;
  }();
  if (auto status = guard::dispatch(argc, argv, roles)) return *status;
  LaunchOptions o = parseLaunchOptions(std::vector<std::string>(argv, argv + argc));
  if (!o.error.empty()) {
    err(o.error);
    return 1;
  }
  if (o.sim) {
    sim::SimWorld world;
    try {
      if (!o.worldFile.empty()) world = sim::SimWorld::load(o.worldFile);
    } catch (const sim::WorldError& e) {
      err(e.what());
      return 1;
    }
    if (!o.logFile.empty() && !world.setLogFile(o.logFile)) {
      err(o.logFile + ": cannot be opened for writing");
      return 1;
    }
    sim::SimPlatform platform(world);
    return helperMain(platform.platform(), std::move(o.args));
  }

  SessionEnv env = SessionEnv::fromEnvironment();
  BackendChoice choice = chooseBackend(env, asksCompositor(env) ? probeWaylandGlobals() : std::nullopt);
  if (choice.kind == BackendKind::Gnome) {
    GnomePlatform gnome;
    if (!gnome.problem().empty()) err(gnome.problem());
    return helperMain(gnome.platform(), std::move(o.args));
  }
  if (choice.kind == BackendKind::Wlroots || choice.wayland) {
    // A Wayland session without a backend for its compositor answers as an
    // empty desktop: never through XWayland, which sees only its own clients.
    WlrootsPlatform wl(choice.kind == BackendKind::Wlroots ? WlrootsPlatform::kConnect : WlrootsPlatform::kNothing);
    std::string problem = choice.kind == BackendKind::Wlroots ? wl.problem() : choice.problem;
    if (!problem.empty()) err(problem);
    return helperMain(wl.platform(), std::move(o.args));
  }
  // Without a fitting backend the X11 one stands in: with no server it answers
  // as an empty desktop, which is what every subcommand defines for that case.
  X11Platform x11;
  std::string problem = choice.kind == BackendKind::X11 ? x11.problem() : choice.problem;
  if (!problem.empty()) err(problem);
  return helperMain(x11.platform(), std::move(o.args));
}
