// lumaric-helper: the entry on the backend this session calls for.
//   lumaric-helper SUBCOMMAND ...                     the desktop of this session
//   lumaric-helper --world FILE [--log FILE] SUBCOMMAND ...
//   lumaric-helper --sim [--log FILE] SUBCOMMAND ...  a simulated desktop, for tests
#include <memory>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "entry.h"
#include "output.h"
#include "platform/sim/sim_platform.h"
#include "platform/x11/x11_mode_guard.h"
#include "platform/x11/x11_platform.h"

int main(int argc, char** argv) {
  using namespace lumaric;
  // The restore guard of display mode switches runs this same executable.
  if (argc == 2 && std::string(argv[1]) == kModeGuardArg) return runX11ModeGuard();
  std::vector<std::string> args{argc > 0 ? argv[0] : "lumaric-helper"};
  std::string worldFile, logFile;
  bool sim = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sim") {
      sim = true;
      continue;
    }
    if (a != "--world" && a != "--log") break;
    if (i + 1 >= argc) {
      err("lumaric-helper: " + a + " needs a file");
      return 1;
    }
    (a == "--world" ? worldFile : logFile) = argv[++i];
    sim = true;
  }
  args.insert(args.end(), argv + i, argv + argc);

  if (sim) {
    sim::SimWorld world;
    try {
      if (!worldFile.empty()) world = sim::SimWorld::load(worldFile);
    } catch (const sim::WorldError& e) {
      err(e.what());
      return 1;
    }
    if (!logFile.empty() && !world.setLogFile(logFile)) {
      err(logFile + ": cannot be opened for writing");
      return 1;
    }
    sim::SimPlatform platform(world);
    return helperMain(platform.platform(), std::move(args));
  }

  BackendChoice choice = chooseBackend(SessionEnv::fromEnvironment());
  // Without a fitting backend the X11 one stands in: with no server it answers
  // as an empty desktop, which is what every subcommand defines for that case.
  X11Platform x11;
  std::string problem = choice.kind == BackendKind::X11 ? x11.problem() : choice.problem;
  if (!problem.empty()) err(problem);
  return helperMain(x11.platform(), std::move(args));
}
