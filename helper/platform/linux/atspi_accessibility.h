#pragma once
// Other applications' accessibility trees on Linux: AT-SPI through libatspi,
// on the session's accessibility bus. Calls from any thread are handed to the
// one libatspi thread; each returns within atspi::kCallBound (a stopped
// application makes it fail with AxError::CannotComplete). Attributes come
// from the tables of accessibility_map.cpp (docs/accessibility.md).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace lumaric {

namespace atspi {
class AtspiThread;
// The client area, in global points, of the window of process `pid` whose
// accessible (window-relative) size is `size` and title `title`; nothing
// when the desktop has no such window.
using WindowPlacement = std::function<std::optional<Rect>(int32_t pid, Size size, const std::string& title)>;
}

class AtspiAccessibility : public Accessibility {
 public:
  AtspiAccessibility(WindowServer& windows, Workspace& workspace) : windows_(windows), workspace_(workspace) {}
  // For desktops whose toolkits give accessible extents relative to their
  // window (GTK on Wayland): the backend places the windows, and every
  // position read, element hit and window match is moved by the window's
  // origin. Set once, before the first call.
  void setWindowPlacement(atspi::WindowPlacement placement) { placement_ = std::move(placement); }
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
  atspi::WindowPlacement placement_;
  std::mutex startMu_;
  bool started_ = false;
  std::shared_ptr<atspi::AtspiThread> thread_;
};

}  // namespace lumaric
