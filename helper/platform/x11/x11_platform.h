#pragma once
// The real Linux backend: every seam interface on the X server of $DISPLAY.
#include <memory>

#include "platform/platform.h"

namespace lumaric {

class X11Backend;

// Owns the backend objects and exposes them as one Platform.
struct X11Platform {
  X11Platform();
  ~X11Platform();
  Platform& platform();

 private:
  std::unique_ptr<X11Backend> backend_;
};

}  // namespace lumaric
