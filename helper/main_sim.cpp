// lumaric-helper on a simulated desktop, for tests:
//   lumaric-helper-sim [--world FILE] [--log FILE] SUBCOMMAND ...
#include <cstdio>
#include <string>
#include <vector>

#include "entry.h"
#include "output.h"
#include "platform/sim/sim_platform.h"

int main(int argc, char** argv) {
  using namespace lumaric;
  std::vector<std::string> args{argc > 0 ? argv[0] : "lumaric-helper-sim"};
  std::string worldFile, logFile;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a != "--world" && a != "--log") break;
    if (i + 1 >= argc) {
      err("lumaric-helper-sim: " + a + " needs a file");
      return 1;
    }
    (a == "--world" ? worldFile : logFile) = argv[++i];
  }
  args.insert(args.end(), argv + i, argv + argc);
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
  sim::SimPlatform sim(world);
  return helperMain(sim.platform(), std::move(args));
}
