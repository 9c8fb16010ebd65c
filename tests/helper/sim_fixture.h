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

// Hands every call to another backend; tests override the calls they change.
// Several attributes at once go through copyAttribute one by one.
class ForwardingAccessibility : public Accessibility {
 public:
  explicit ForwardingAccessibility(Accessibility& inner) : inner_(inner) {}
  AxElement applicationElement(int32_t pid) override { return inner_.applicationElement(pid); }
  AxResult copyAttribute(const AxElement& el, const std::string& name) override {
    return inner_.copyAttribute(el, name);
  }
  std::optional<std::vector<std::string>> attributeNames(const AxElement& el) override {
    return inner_.attributeNames(el);
  }
  std::optional<bool> isSettable(const AxElement& el, const std::string& n) override {
    return inner_.isSettable(el, n);
  }
  AxError setAttribute(const AxElement& el, const std::string& n, const AxValue& v) override {
    return inner_.setAttribute(el, n, v);
  }
  AxError performAction(const AxElement& el, const std::string& a) override { return inner_.performAction(el, a); }
  std::optional<AxElement> elementAtPosition(const AxElement& app, float x, float y) override {
    return inner_.elementAtPosition(app, x, y);
  }
  std::optional<uint32_t> windowNumber(const AxElement& w) override { return inner_.windowNumber(w); }
  std::optional<AxElement> systemWideElement() override { return inner_.systemWideElement(); }

 protected:
  Accessibility& inner_;
};

inline std::unique_ptr<SimHelper> makeSim(const nlohmann::json& world) { return std::make_unique<SimHelper>(world); }

inline nlohmann::json loadFixture(const std::string& name) {
  std::ifstream in(std::string(FIXTURES_DIR) + "/" + name);
  return nlohmann::json::parse(in);
}

}  // namespace lumaric::simtest
