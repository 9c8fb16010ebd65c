#pragma once
// Screen-capture and accessibility permission checks.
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
