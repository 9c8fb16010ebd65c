#pragma once
// Running applications and activation from the compositor's window list;
// desktop entries, icons and URLs through the shared Linux code.
#include "platform/workspace.h"

namespace lumaric {

class SwayWindows;

class WlrootsWorkspace : public Workspace {
 public:
  explicit WlrootsWorkspace(SwayWindows& windows) : windows_(windows) {}
  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  bool activate(int32_t pid, bool allWindows) override;
  bool openURL(const std::string& url) override;
  std::optional<std::string> applicationPath(const std::string& bundleId) override;
  std::optional<std::string> iconPng(const std::string& applicationPath, int size) override;

 private:
  SwayWindows& windows_;
};

}  // namespace lumaric
