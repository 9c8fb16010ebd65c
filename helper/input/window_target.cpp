#include "input/window_target.h"

namespace lumaric {
namespace {

constexpr int64_t kCheckPauseMs = 15;
constexpr int kChecksAfterRaise = 10;
constexpr int kChecksAfterActivate = 20;

// The first entry of the window server's record for window `id`.
std::optional<WindowInfo> listed(Platform& os, uint32_t id) {
  auto list = os.windows.windowList(windowlist::kIncludingWindow, id);
  if (!list || list->empty()) return std::nullopt;
  return list->front();
}

std::optional<uint32_t> asWindowNumber(const std::optional<int64_t>& n) {
  if (!n || *n < 0 || *n > int64_t(UINT32_MAX)) return std::nullopt;
  return uint32_t(*n);
}

}  // namespace

std::unique_ptr<WindowTarget> WindowTarget::create(Platform& os, uint32_t id) {
  auto entry = listed(os, id);
  if (!entry || !entry->ownerPid || !entry->bounds) return nullptr;
  if (*entry->ownerPid < INT32_MIN || *entry->ownerPid > INT32_MAX) return nullptr;
  return std::unique_ptr<WindowTarget>(new WindowTarget(os, id, int32_t(*entry->ownerPid), *entry->bounds));
}

Rect WindowTarget::frame() const {
  std::lock_guard<std::mutex> lock(frameMu_);
  return frame_;
}

void WindowTarget::refresh() {
  auto entry = listed(os_, id);
  if (!entry || !entry->bounds) return;
  std::lock_guard<std::mutex> lock(frameMu_);
  frame_ = *entry->bounds;
}

namespace {
std::optional<WindowInfo> topInfo(Platform& os, Point at) {
  auto list = os.windows.windowList(windowlist::kOnScreenOnly | windowlist::kExcludeDesktopElements, 0);
  if (!list) return std::nullopt;
  for (const auto& w : *list) {
    if (w.layer != int64_t(0) || !w.bounds) continue;
    if (w.bounds->contains(at)) return w;
  }
  return std::nullopt;
}
}  // namespace

std::optional<uint32_t> WindowTarget::top(Point at) const {
  auto w = topInfo(os_, at);
  return w ? asWindowNumber(w->number) : std::nullopt;
}

bool WindowTarget::isFront(std::optional<Point> at) const {
  auto front = os_.workspace.frontmostApplication();
  if (!front || front->pid != pid) return false;
  if (!at) return true;
  // A dialog of this window on top there is part of its picture: input goes to it as it is.
  auto w = topInfo(os_, *at);
  return w && (asWindowNumber(w->number) == id || (w->transientFor && *w->transientFor == int64_t(id)));
}

std::optional<std::vector<AxElement>> WindowTarget::axWindows() const {
  AxResult r = os_.ax.copyAttribute(os_.ax.applicationElement(pid), "AXWindows");
  if (r.err != AxError::Success || !r.value) return std::nullopt;
  const AxArray* items = r.value->get<AxArray>();
  if (!items) return std::nullopt;
  std::vector<AxElement> windows;
  for (const auto& item : *items) {
    const AxElement* e = item.get<AxElement>();
    if (!e || !*e) return std::nullopt;
    windows.push_back(*e);
  }
  return windows;
}

std::optional<AxElement> WindowTarget::axWindow() const {
  auto windows = axWindows();
  if (!windows) return std::nullopt;
  for (const auto& w : *windows)
    if (os_.ax.windowNumber(w) == id) return w;
  if (windows->size() == 1) return windows->front();
  return std::nullopt;
}

void WindowTarget::waitFront(std::optional<Point> at, int checks) {
  // Every check is made, also after one has passed; only failures pause.
  for (int i = 0; i < checks; ++i)
    if (!isFront(at)) os_.system.sleepMs(kCheckPauseMs);
}

void WindowTarget::ensureFront(std::optional<Point> at) {
  if (isFront(at)) return;
  std::optional<std::vector<AxElement>> windows;
  if (os_.caps.accessibility) windows = axWindows();
  if (windows) {
    // Raise the matching window only (no single-window fall-back), then ask
    // for the application to come forward; errors change nothing here.
    AxElement app = os_.ax.applicationElement(pid);
    for (const auto& w : *windows) {
      if (os_.ax.windowNumber(w) != id) continue;
      os_.ax.setAttribute(w, "AXMain", AxValue{true});
      os_.ax.performAction(w, "AXRaise");
      break;
    }
    os_.ax.setAttribute(app, "AXFrontmost", AxValue{true});
  } else {
    // Without an accessibility tree (none can be read here, or the
    // application has none: on Linux many have not) the window server
    // raises and focuses it.
    os_.windows.raiseWindow(id);
  }
  waitFront(at, kChecksAfterRaise);
  if (isFront(at)) return;
  if (!os_.workspace.runningApplication(pid)) return;
  os_.workspace.activate(pid, true);
  waitFront(at, kChecksAfterActivate);
}

}  // namespace lumaric
