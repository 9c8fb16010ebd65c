#pragma once
// Linux forms of the desktop calls the shell needs.
#include <QString>
#include <optional>

namespace vemo {

// Screen: the display can be opened and read.
bool screenReadable();
// Accessibility: the AT-SPI bus answers and org.a11y.Status IsEnabled is true.
bool accessibilityEnabled();
// Turns accessibility on; opens the desktop's accessibility settings when that fails.
void requestAccessibility();
// Screen capture cannot be granted from here on X11; opens the privacy settings when unreadable.
void requestScreenCapture();

// The desktop's title-bar double-click setting as "Minimize", "None" or "Maximize".
std::optional<QString> titlebarDoubleClickSetting();

}  // namespace vemo
