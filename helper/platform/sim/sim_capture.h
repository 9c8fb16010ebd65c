#pragma once
// Deterministic capture of a SimWorld.
#include <memory>

#include "platform/capture.h"
#include "platform/sim/sim_world.h"

namespace lumaric::sim {

std::unique_ptr<Capture> makeSimCapture(SimWorld& world);

}  // namespace lumaric::sim
