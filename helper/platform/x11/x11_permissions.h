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
  bool accessibilityTrusted(bool prompt) override;

 private:
  X11Connection& x_;
};

}  // namespace lumaric
