#pragma once
// Accessibility (AT-SPI) is not built yet. Until it is, every call fails the
// way the callers expect of a system where the service is switched off;
// nothing pretends to succeed.
#include "platform/accessibility.h"

namespace lumaric {

class UnavailableAccessibility : public Accessibility {
 public:
  AxElement applicationElement(int32_t pid) override;
  AxResult copyAttribute(const AxElement& el, const std::string& name) override;
  std::optional<std::vector<std::string>> attributeNames(const AxElement& el) override;
  std::optional<bool> isSettable(const AxElement& el, const std::string& name) override;
  int setAttribute(const AxElement& el, const std::string& name, const AxValue& value) override;
  int performAction(const AxElement& el, const std::string& action) override;
  std::optional<AxElement> elementAtPosition(const AxElement& app, float x, float y) override;
  std::optional<uint32_t> windowNumber(const AxElement& window) override;
};

}  // namespace lumaric
