// Opening URLs with the desktop's opener, xdg-open, started without a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/x11/x11_workspace.h"

extern char** environ;

namespace lumaric {

bool X11Workspace::openURL(const std::string& url) {
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // Reaped in the background so that it leaves no zombie; the caller does not wait.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace lumaric
