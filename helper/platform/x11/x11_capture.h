#pragma once
// Window and display capture on X11 (MIT-SHM, XComposite, XDamage, XFixes).
#include <memory>

#include "platform/capture.h"

namespace lumaric {

// Opens its own connection to $DISPLAY on first use.
std::unique_ptr<Capture> makeX11Capture();

}  // namespace lumaric
