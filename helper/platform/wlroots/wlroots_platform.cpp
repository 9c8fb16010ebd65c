#include "platform/wlroots/wlroots_platform.h"

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/posix_system.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_modes.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wlroots/wayland_connection.h"
#include "platform/wlroots/wlroots_capture.h"
#include "platform/wlroots/wlroots_displays.h"
#include "platform/wlroots/wlroots_input.h"
#include "platform/wlroots/wlroots_misc.h"
#include "platform/wlroots/wlroots_pasteboard.h"
#include "platform/wlroots/wlroots_workspace.h"

namespace lumaric {

// Every backend object shares one compositor connection and one sway IPC
// connection; the backend lives as long as main(), so they do too.
class WlrootsBackend {
 public:
  explicit WlrootsBackend(bool connect)
      : conn(connect),
        displays(conn),
        windows(ipc,
                [this] {
                  auto p = displays.placed();
                  return p.empty() ? Point{} : Point{double(p.front().out.x), double(p.front().out.y)};
                }),
        modes(ipc),
        workspace(windows),
        input(conn, displays),
        pasteboard(conn),
        power(input),
        permissions(conn),
        ax(windows, workspace),
        capture(conn, displays, ipc.named() ? &windows : nullptr),
        platform{windows, capture, input, pasteboard, workspace, displays, power, permissions, ax, system, {}} {
    if (!connect) return;
    if (!conn.ok()) {
      problem = "no Wayland compositor answers";
      return;
    }
    Capabilities& caps = platform.caps;
    caps.displayCapture = conn.screencopy() && conn.shm();
    // Windows (their list, and the regions a window capture copies) come from sway.
    caps.globalWindowList = ipc.named() && ipc.request(swaymsg::kGetVersion).has_value();
    caps.windowCapture = caps.displayCapture && caps.globalWindowList;
    caps.inputInjection = conn.virtualPointer() && conn.virtualKeyboard() && conn.seat();
    caps.pointerLocation = false;  // no Wayland protocol tells a client where the pointer is
    caps.clipboard = conn.dataControl() && conn.seat();
    caps.accessibility = AtspiAccessibility::busReachable();
    // GTK on Wayland gives every extent relative to its window: the window's
    // client area from sway's list puts them on the desktop.
    ax.setWindowPlacement(
        [this](int32_t pid, Size size, const std::string& title) { return windows.clientArea(pid, size, title); });
    if (caps.globalWindowList && modes.available()) {
      displays.setModeSwitcher(&modes);
      caps.modeSwitching = true;
    }
    if (!caps.globalWindowList) problem = "sway's IPC does not answer (SWAYSOCK): no window list";
  }

  WaylandConnection conn;
  SwayIpc ipc;
  WlrootsDisplays displays;
  SwayWindows windows;
  SwayModes modes;
  WlrootsWorkspace workspace;
  WlrootsInput input;
  WlrootsPasteboard pasteboard;
  WlrootsPower power;
  WlrootsPermissions permissions;
  AtspiAccessibility ax;
  PosixSystem system;
  WlrootsCapture capture;
  Platform platform;
  std::string problem;
};

WlrootsPlatform::WlrootsPlatform(Connect how) : backend_(std::make_unique<WlrootsBackend>(how == kConnect)) {}
WlrootsPlatform::~WlrootsPlatform() = default;
Platform& WlrootsPlatform::platform() { return backend_->platform; }
const std::string& WlrootsPlatform::problem() const { return backend_->problem; }

}  // namespace lumaric
