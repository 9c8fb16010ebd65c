#pragma once
// Screen-capture and accessibility permission checks.
#include <optional>

#include "platform/permissions.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11Permissions : public Permissions {
 public:
  explicit X11Permissions(X11Connection& x) : x_(x) {}
  bool screenCaptureAllowed() override;
  bool requestScreenCapture() override;
  // The desktop allows accessibility: the session bus is reachable, the
  // AT-SPI bus answers and org.a11y.Status IsEnabled is true. With `prompt`
  // IsEnabled is set when it is off. Asks the session bus each time (nothing
  // but the bus connection is kept); any thread, each call at most a few
  // short D-Bus round trips.
  bool accessibilityTrusted(bool prompt) override;

 private:
  X11Connection& x_;
};

}  // namespace lumaric

namespace lumaric {

// The AT-SPI bus launcher on the session bus answers with an address.
bool x11A11yBusAnswers();
// org.a11y.Status IsEnabled; nothing when it cannot be read.
std::optional<bool> x11A11yEnabled();
// Sets IsEnabled to true; whether the launcher accepted it.
bool x11EnableA11y();

}  // namespace lumaric
