#pragma once
// Simulated accessibility trees. Elements are JSON objects of the world's "ax"
// member: {"id", "attrs": {...}, "settable": [...], "actions": [...], "window": n}.
#include "platform/accessibility.h"
#include "platform/sim/sim_world.h"

namespace lumaric::sim {

class SimAccessibility : public Accessibility {
 public:
  explicit SimAccessibility(SimWorld& w) : world_(w) {}
  AxElement applicationElement(int32_t pid) override;
  AxResult copyAttribute(const AxElement& el, const std::string& name) override;
  std::optional<std::vector<std::string>> attributeNames(const AxElement& el) override;
  std::optional<bool> isSettable(const AxElement& el, const std::string& name) override;
  AxError setAttribute(const AxElement& el, const std::string& name, const AxValue& value) override;
  AxError performAction(const AxElement& el, const std::string& action) override;
  std::optional<AxElement> elementAtPosition(const AxElement& app, float x, float y) override;
  std::optional<uint32_t> windowNumber(const AxElement& window) override;
  // Present when the world has `systemFocus`; its one attribute is
  // "AXFocusedUIElement", the element that focus names.
  std::optional<AxElement> systemWideElement() override;

 private:
  // The element's JSON node, or why there is none.
  nlohmann::json* node(const AxElement& el, AxError& error);
  AxValue toValue(int32_t pid, const nlohmann::json& v, const std::string& path);
  AxResult systemWideAttribute(const std::string& name);
  SimWorld& world_;
};

// AxValue as JSON for the log: points, sizes and elements tagged by kind.
nlohmann::json axValueToJson(const AxValue& v);

}  // namespace lumaric::sim
