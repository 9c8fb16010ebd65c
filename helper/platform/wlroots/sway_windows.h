#pragma once
// The window list of sway through its IPC: every view of the tree (native
// Wayland and XWayland), front to back; window numbers are sway's container
// ids; frames in global points (sway's layout space moved so that the main
// display's corner is the origin). sway has no desktop-element windows in its
// tree (backgrounds and panels are layer surfaces): none are listed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window_server.h"
#include "platform/wlroots/sway_ipc.h"

namespace lumaric {

// One view of sway's tree.
struct SwayView {
  int64_t id = 0;
  std::optional<int64_t> pid;
  std::optional<std::string> appId;    // Wayland app_id
  std::optional<std::string> wmClass;  // XWayland WM_CLASS class
  std::optional<std::string> wmInstance;
  std::optional<std::string> title;
  Rect frame;            // sway's layout space, decorations included
  Rect content;          // the client area, same space
  bool visible = false;  // shown now (its workspace is on an output, not a hidden tab, not in the scratchpad)
  bool floating = false;
  bool focused = false;
  bool fullscreen = false;
  bool operator==(const SwayView&) const = default;
};

// The views of a get_tree reply, front to back: per output (most recently
// focused first) its shown workspace, fullscreen views first, then floating
// ones top down, then tiled ones in focus order; then the hidden workspaces;
// the scratchpad last.
std::vector<SwayView> swayViews(const nlohmann::json& tree);

class SwayWindows : public WindowServer {
 public:
  // `origin`: where the main display's top-left corner lies in sway's layout space.
  SwayWindows(SwayIpc& ipc, std::function<Point()> origin) : ipc_(ipc), origin_(std::move(origin)) {}

  std::optional<std::vector<WindowInfo>> windowList(uint32_t options, uint32_t relativeTo) override;
  // Focuses the container (a hidden scratchpad window is shown first).
  bool raiseWindow(uint32_t number) override;
  // Floating windows only: sway lays tiled ones out itself.
  bool setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) override;

  // The client area (global points) of the shown window of process `pid`
  // whose client area has `size` (within 2 points), the one titled `title`
  // first; nothing when none has.
  std::optional<Rect> clientArea(int32_t pid, Size size, const std::string& title);
  // The views now, front to back, frames in global points; nothing when sway
  // cannot be asked.
  std::optional<std::vector<SwayView>> views();
  SwayIpc& ipc() { return ipc_; }

 private:
  SwayIpc& ipc_;
  std::function<Point()> origin_;
};

// The window-list record of a view (frame already global).
WindowInfo windowInfoOf(const SwayView& v);

}  // namespace lumaric
