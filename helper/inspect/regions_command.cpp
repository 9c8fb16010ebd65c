// The "regions" subcommand: the region analysis of a process's window, of an
// application's window (by bundle identifier) or of the front window.
#include "ax/ax_helpers.h"
#include "inspect/regions.h"
#include "int_parse.h"
#include "output.h"

namespace lumaric {
namespace {

// The process of `target`: its number, else the first running application
// with that bundle identifier; 0 when neither.
int32_t targetPid(Helper& h, const std::string& target) {
  if (auto pid = parseI32(target)) return *pid;
  for (const RunningApp& app : h.os.workspace.runningApplications())
    if (app.bundleId == target) return app.pid;
  return 0;
}

// The application's focused window, else its main window, else its first window.
std::optional<AxElement> windowOf(Helper& h, int32_t pid) {
  Accessibility& ax = h.os.ax;
  AxElement app = ax.applicationElement(pid);
  for (const char* name : {"AXFocusedWindow", "AXMainWindow"}) {
    auto value = axAttr(ax, app, name);
    if (const AxElement* w = Accessibility::asElement(value)) return *w;
  }
  auto windows = axAttr(ax, app, "AXWindows");
  const AxArray* list = windows ? windows->get<AxArray>() : nullptr;
  if (list && !list->empty())
    if (const AxElement* w = list->front().get<AxElement>(); w && *w) return *w;
  return std::nullopt;
}

}  // namespace

// The answer goes out like every one-shot answer, members in name order.
int regionsCommand(Helper& h) {
  std::string target = h.hasArg(2) ? h.arg(2) : "0";
  bool debug = h.hasArg(3);
  int32_t pid = targetPid(h, target);
  if (pid > 0) {
    auto win = windowOf(h, pid);
    if (!win) {
      out({{"error", "no window"}});
      return 0;
    }
    Rect frame = axFrame(h.os.ax, *win).value_or(Rect{});
    out(nlohmann::json(windowRegions(h, pid, *win, frame, debug)));
    return 0;
  }
  auto front = frontWindow(h);
  if (!front) {
    out({{"error", "no front window"}});
    return 0;
  }
  out(nlohmann::json(windowRegions(h, front->pid, front->win, front->frame, debug)));
  return 0;
}

}  // namespace lumaric
