#include "platform/x11/x11_unavailable.h"

namespace lumaric {
namespace {

// An application element that no call can read: the seam promises an element.
struct DisabledElement : AxElementHandle {
  explicit DisabledElement(int32_t p) : pid(p) {}
  int32_t pid;
};

}  // namespace

AxElement UnavailableAccessibility::applicationElement(int32_t pid) { return std::make_shared<DisabledElement>(pid); }
AxResult UnavailableAccessibility::copyAttribute(const AxElement&, const std::string&) {
  return {axerr::kAPIDisabled, std::nullopt};
}
std::optional<std::vector<std::string>> UnavailableAccessibility::attributeNames(const AxElement&) {
  return std::nullopt;
}
std::optional<bool> UnavailableAccessibility::isSettable(const AxElement&, const std::string&) { return std::nullopt; }
int UnavailableAccessibility::setAttribute(const AxElement&, const std::string&, const AxValue&) {
  return axerr::kAPIDisabled;
}
int UnavailableAccessibility::performAction(const AxElement&, const std::string&) { return axerr::kAPIDisabled; }
std::optional<AxElement> UnavailableAccessibility::elementAtPosition(const AxElement&, float, float) {
  return std::nullopt;
}
std::optional<uint32_t> UnavailableAccessibility::windowNumber(const AxElement&) { return std::nullopt; }

}  // namespace lumaric
