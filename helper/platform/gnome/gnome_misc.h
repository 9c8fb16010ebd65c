#pragma once
// The small parts of the GNOME backend: running applications and activation
// from the shell extension's window list, permissions and power.
#include "platform/gnome/remote_session.h"
#include "platform/gnome/shell_windows.h"
#include "platform/permissions.h"
#include "platform/power.h"
#include "platform/workspace.h"

namespace lumaric {

class GnomeWorkspace : public Workspace {
 public:
  explicit GnomeWorkspace(ShellWindows& windows) : windows_(windows) {}
  // The application of the focused window (the extension tells it); nothing
  // without the extension.
  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  bool activate(int32_t pid, bool allWindows) override;
  bool openURL(const std::string& url) override;
  std::optional<std::string> applicationPath(const std::string& bundleId) override;
  std::optional<std::string> iconPng(const std::string& applicationPath, int size) override;

 private:
  ShellWindows& windows_;
};

// mutter's screen cast asks nobody for sessions of the user's own
// processes: capture is allowed when its interfaces answer on the bus.
class GnomePermissions : public Permissions {
 public:
  explicit GnomePermissions(RemoteSession& session) : session_(session) {}
  bool screenCaptureAllowed() override { return session_.offered(); }
  bool requestScreenCapture() override { return screenCaptureAllowed(); }
  bool accessibilityTrusted(bool prompt) override;

 private:
  RemoteSession& session_;
};

// Posted input keeps the session awake; GNOME's idle and lock state is not read.
class GnomePower : public Power {
 public:
  void declareUserActivity(const std::string&) override {}
  uint32_t preventDisplaySleep(const std::string&) override { return 0; }
  std::optional<nlohmann::json> sessionInfo() override { return std::nullopt; }
};

}  // namespace lumaric
