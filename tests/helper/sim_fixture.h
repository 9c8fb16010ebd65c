#pragma once
// A helper run on a simulated world built from JSON, for unit tests.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper.h"
#include "platform/sim/sim_platform.h"

namespace lumaric::simtest {

struct SimHelper {
  explicit SimHelper(const nlohmann::json& world, std::vector<std::string> args = {"lumaric-helper"})
      : world(sim::SimWorld::fromJson(world, "test world")), sim(this->world), h(sim.platform(), std::move(args)) {}

  // Log entries whose "what" is `what`.
  std::vector<nlohmann::json> logged(const std::string& what) const {
    std::vector<nlohmann::json> out;
    for (auto& e : world.log())
      if (e["what"] == what) out.push_back(e);
    return out;
  }

  sim::SimWorld world;
  sim::SimPlatform sim;
  Helper h;
};

inline std::unique_ptr<SimHelper> makeSim(const nlohmann::json& world) { return std::make_unique<SimHelper>(world); }

inline nlohmann::json loadFixture(const std::string& name) {
  std::ifstream in(std::string(FIXTURES_DIR) + "/" + name);
  return nlohmann::json::parse(in);
}

}  // namespace lumaric::simtest
