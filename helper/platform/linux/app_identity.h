#pragma once
// Which application a window belongs to: its freedesktop id and its name.
#include <cstdint>
#include <optional>
#include <string>


namespace lumaric {

struct AppIdentity {
  std::optional<std::string> bundleId;  // desktop file id, else the application id, else the WM_CLASS class
  std::optional<std::string> name;      // desktop entry Name, else WM_CLASS class, else process name
  // A terminal emulator: its entry's category TerminalEmulator, else a
  // WM_CLASS of a known one (xterm, foot, konsole, ...).
  bool terminal = false;
};

// What a desktop tells of the application behind a window.
struct AppHints {
  std::optional<std::string> appId;       // the application id the toolkit set (_GTK_APPLICATION_ID, a Wayland app_id)
  std::optional<std::string> wmInstance;  // WM_CLASS instance, where there is one
  std::optional<std::string> wmClass;     // WM_CLASS class, where there is one
  std::optional<int32_t> pid;
};

AppIdentity identifyApp(const AppHints& f);

// The kernel's name of the process (/proc/PID/comm); nothing when it is gone.
std::optional<std::string> processName(int32_t pid);

// Whether a process with this id exists now.
bool processAlive(int32_t pid);

}  // namespace lumaric
