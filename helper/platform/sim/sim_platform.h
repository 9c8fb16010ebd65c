#pragma once
// Every seam interface on a SimWorld.
#include <memory>

#include "platform/platform.h"
#include "platform/sim/sim_world.h"

namespace lumaric::sim {

class SimBackend;

struct SimPlatform {
  explicit SimPlatform(SimWorld& world);
  ~SimPlatform();
  Platform& platform();

 private:
  std::unique_ptr<SimBackend> backend_;
};

}  // namespace lumaric::sim
