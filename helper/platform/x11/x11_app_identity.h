#pragma once
// Which application a window belongs to: its freedesktop id and its name.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/x11/x11_window_facts.h"

namespace lumaric {

struct AppIdentity {
  std::optional<std::string> bundleId;  // desktop file id, else the WM_CLASS class
  std::optional<std::string> name;      // desktop entry Name, else WM_CLASS class, else process name
};

AppIdentity identifyApp(const WindowFacts& f);

// The kernel's name of the process (/proc/PID/comm); nothing when it is gone.
std::optional<std::string> processName(int32_t pid);

// Whether a process with this id exists now.
bool processAlive(int32_t pid);

}  // namespace lumaric
