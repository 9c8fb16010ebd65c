#pragma once
// Running applications, the frontmost one, activation and opening URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumaric {

struct RunningApp {
  int32_t pid = 0;
  std::optional<std::string> bundleId;       // freedesktop application id on Linux
  std::optional<std::string> localizedName;  // the name users see
  // A terminal emulator, as the desktop identifies it: text typed into it
  // goes as key events (a paste chord would reach the shell as a control character).
  bool terminal = false;
  bool operator==(const RunningApp&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // The application that receives keyboard input now; nothing when none (a
  // login or lock screen, or no window manager answer).
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  // Every running application that the user can see, in the system's order.
  virtual std::vector<RunningApp> runningApplications() = 0;
  // The running application with this process id; nothing when it has ended.
  virtual std::optional<RunningApp> runningApplication(int32_t pid) = 0;
  // Brings the application forward (with all its windows when `allWindows`).
  // Returns whether the request was accepted; the effect may come later.
  virtual bool activate(int32_t pid, bool allWindows) = 0;
  // Hands the URL to the desktop's opener, without a shell. Returns whether
  // the opener was started.
  virtual bool openURL(const std::string& url) = 0;
  // Path of the installed application (its desktop entry) with this bundle
  // identifier; nothing when none is installed.
  virtual std::optional<std::string> applicationPath(const std::string& bundleId) = 0;
  // The application's icon rendered as a `size` x `size` PNG; nothing when
  // there is no icon or the bitmap cannot be made.
  virtual std::optional<std::string> iconPng(const std::string& applicationPath, int size) = 0;
};

}  // namespace lumaric
