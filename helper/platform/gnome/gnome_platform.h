#pragma once
// The Wayland backend for GNOME (mutter): capture through mutter's screen
// cast and PipeWire, input and the clipboard through its remote desktop,
// displays through its display configuration, all on the session bus; the
// window list, the pointer and window operations through our GNOME Shell
// extension (extension/). Without the extension displays are still captured
// and operated, and `problem` says what is missing and how to enable it.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace lumaric {

class GnomeBackend;

struct GnomePlatform {
  GnomePlatform();
  ~GnomePlatform();
  Platform& platform();
  // Empty when everything is there; otherwise what is missing, for one line.
  const std::string& problem() const;

 private:
  std::unique_ptr<GnomeBackend> backend_;
};

}  // namespace lumaric
