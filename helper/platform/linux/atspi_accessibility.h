#pragma once
// Other applications' accessibility trees on Linux: AT-SPI through libatspi,
// on the session's accessibility bus. Calls from any thread are handed to the
// one libatspi thread; each returns within atspi::kCallBound (a stopped
// application makes it fail with AxError::CannotComplete). Attributes come
// from the tables of accessibility_map.cpp (docs/accessibility.md).
#include <memory>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace lumaric {

namespace atspi {
class AtspiThread;
}

class AtspiAccessibility : public Accessibility {
 public:
  AtspiAccessibility(WindowServer& windows, Workspace& workspace) : windows_(windows), workspace_(workspace) {}
  ~AtspiAccessibility() override;

  // Whether the accessibility bus can be reached from here: a cheap probe
  // (one session-bus call, nothing started but the bus launcher), made at
  // start for the capability.
  static bool busReachable();

  AxElement applicationElement(int32_t pid) override;
  AxResult copyAttribute(const AxElement& el, const std::string& name) override;
  // In one call on the libatspi thread, each fact of the accessible asked once.
  std::vector<AxResult> copyAttributes(const AxElement& el, const std::vector<std::string>& names) override;
  std::optional<std::vector<std::string>> attributeNames(const AxElement& el) override;
  std::optional<bool> isSettable(const AxElement& el, const std::string& name) override;
  AxError setAttribute(const AxElement& el, const std::string& name, const AxValue& value) override;
  AxError performAction(const AxElement& el, const std::string& action) override;
  std::optional<AxElement> elementAtPosition(const AxElement& app, float x, float y) override;
  std::optional<uint32_t> windowNumber(const AxElement& window) override;
  std::optional<AxElement> systemWideElement() override;

 private:
  // The libatspi thread, started on first use; nullptr when the bus cannot
  // be reached.
  std::shared_ptr<atspi::AtspiThread> thread();

  WindowServer& windows_;
  Workspace& workspace_;
  std::mutex startMu_;
  bool started_ = false;
  std::shared_ptr<atspi::AtspiThread> thread_;
};

}  // namespace lumaric
