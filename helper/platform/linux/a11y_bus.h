#pragma once
// The accessibility bus of the session (AT-SPI's launcher, org.a11y.Bus):
// whether it answers and whether the desktop lets assistive clients in. Each
// call asks the session bus (a few short D-Bus round trips at most; nothing
// is cached and no bus is ever autolaunched). Any thread.
#include <optional>

namespace lumaric {

// The AT-SPI bus launcher on the session bus answers with an address.
bool a11yBusAnswers();
// org.a11y.Status IsEnabled; nothing when it cannot be read.
std::optional<bool> a11yEnabled();
// Sets IsEnabled to true; whether the launcher accepted it.
bool enableA11y();
// The accessibility permission: the bus answers and IsEnabled is true; with
// `prompt` IsEnabled is set when it is off.
bool a11yTrusted(bool prompt);

}  // namespace lumaric
