#pragma once
// The Wayland backend for wlroots compositors (sway): every seam interface on
// the compositor of $WAYLAND_DISPLAY, the window list through sway's IPC
// ($SWAYSOCK).
#include <memory>
#include <string>

#include "platform/platform.h"

namespace lumaric {

class WlrootsBackend;

// Owns the backend objects and exposes them as one Platform. Connects at
// construction; without a compositor (or with `kNothing`) every call answers
// as a desktop with nothing on it, and `problem` says why.
struct WlrootsPlatform {
  enum Connect { kConnect, kNothing };
  explicit WlrootsPlatform(Connect how = kConnect);
  ~WlrootsPlatform();
  Platform& platform();
  // Empty when connected; otherwise the reason.
  const std::string& problem() const;

 private:
  std::unique_ptr<WlrootsBackend> backend_;
};

}  // namespace lumaric
