#pragma once
// The lock state that the desktop's screen saver tells on the session bus.
#include <optional>

#include <nlohmann/json.hpp>

namespace lumaric {

// {"screenIsLocked": BOOL} from the freedesktop screen saver interface, else
// GNOME's; nothing when neither answers within 300 ms (no session bus, no
// screen saver service).
std::optional<nlohmann::json> screenSaverSessionInfo();

}  // namespace lumaric
