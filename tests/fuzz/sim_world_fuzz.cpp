// The simulated world loader: any JSON document either loads or is refused
// with a WorldError ("FILE: what is wrong"); nothing else may escape, and a
// world that loaded answers the backend's reads without failing.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumaric;
  auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  sim::SimWorld world;
  try {
    world = sim::SimWorld::fromJson(doc, "fuzz.json");
  } catch (const sim::WorldError& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("fuzz.json: ", 0) == 0);
    return 0;
  }
  world.advanceMs(1 << 30);  // every timeline step
  sim::SimPlatform sp(world);
  Platform& p = sp.platform();
  p.capture.shareableContent();
  p.windows.windowList(windowlist::kOnScreenOnly | windowlist::kExcludeDesktopElements, 0);
  p.windows.windowList(0, 0);
  p.workspace.runningApplications();
  p.workspace.frontmostApplication();
  p.power.preventDisplaySleep("fuzz");
  p.power.sessionInfo();
  for (uint32_t d : p.displays.activeDisplays(16)) {
    p.displays.bounds(d);
    p.displays.currentMode(d);
    p.displays.allModes(d, true);
  }
  p.displays.mainDisplay();
  return 0;
}
