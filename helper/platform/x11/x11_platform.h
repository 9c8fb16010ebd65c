#pragma once
// The real Linux backend: every seam interface on the X server of $DISPLAY.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace lumaric {

class X11Backend;

// Owns the backend objects and exposes them as one Platform. Connects to the
// X server of $DISPLAY at construction; without one every call answers as a
// desktop with nothing on it, and `problem` says why.
struct X11Platform {
  X11Platform();
  ~X11Platform();
  Platform& platform();
  // Empty when connected; otherwise the reason, e.g. "no X11 display: cannot open display \":5\"".
  const std::string& problem() const;

 private:
  std::unique_ptr<X11Backend> backend_;
};

}  // namespace lumaric
