#pragma once
// Running applications = processes owning top-level client windows.
#include "platform/workspace.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11Workspace : public Workspace {
 public:
  explicit X11Workspace(X11Connection& x) : x_(x) {}
  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  bool activate(int32_t pid, bool allWindows) override;
  bool openURL(const std::string& url) override;
  std::optional<std::string> applicationPath(const std::string& bundleId) override;
  std::optional<std::string> iconPng(const std::string& applicationPath, int size) override;

 private:
  X11Connection& x_;
};

}  // namespace lumaric
