#include "platform/gnome/gnome_platform.h"

#include "platform/gnome/extension_install.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_displays.h"
#include "platform/gnome/gnome_input.h"
#include "platform/gnome/gnome_misc.h"
#include "platform/gnome/gnome_pasteboard.h"
#include "platform/gnome/pipewire_capture.h"
#include "platform/gnome/remote_session.h"
#include "platform/gnome/shell_windows.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/posix_system.h"

namespace lumaric {

namespace {

std::string missingExtension(ExtensionInstall how) {
  std::string what = std::string("the GNOME Shell extension ") + kShellExtensionUuid +
                     " is not running: no window list, window capture or pointer location";
  switch (how) {
    case ExtensionInstall::Installed:
      return what + " (installed and enabled for this user now: log out and in once)";
    case ExtensionInstall::Enabled:
      return what + " (enabled for this user now: log out and in once)";
    case ExtensionInstall::AlreadyThere:
      return what + " (installed and enabled: log out and in once)";
    case ExtensionInstall::Unavailable:
      break;
  }
  return what + " (install it under ~/.local/share/gnome-shell/extensions, enable it with `gnome-extensions "
                "enable " + std::string(kShellExtensionUuid) + "`, then log out and in once)";
}

}  // namespace

class GnomeBackend {
 public:
  GnomeBackend()
      : displays(bus),
        windows(bus,
                [this] {
                  // mutter's layout puts the primary monitor anywhere: its corner is the origin.
                  auto ms = displays.monitors();
                  return ms.empty() ? Point{} : ms.front().layout;
                }),
        session(bus, displays),
        pasteboard(session),
        input(session, windows, pasteboard, cursor),
        workspace(windows),
        permissions(session),
        ax(windows, workspace),
        capture(bus, displays, &windows, cursor),
        platform{windows, capture, input, pasteboard, workspace, displays, power, permissions, ax, system, {}} {
    if (!bus.ok()) {
      problem = "no D-Bus session bus: GNOME's interfaces cannot be reached";
      return;
    }
    Capabilities& caps = platform.caps;
    bool mutter = session.offered();
    caps.displayCapture = mutter && !displays.monitors().empty();
    caps.inputInjection = mutter;
    caps.clipboard = mutter;
    bool extension = windows.available();
    caps.globalWindowList = extension;
    caps.windowCapture = caps.displayCapture && extension;
    caps.pointerLocation = extension;
    caps.accessibility = AtspiAccessibility::busReachable();
    caps.modeSwitching = false;  // mutter's ApplyMonitorsConfig has no per-process switch to undo
    // GTK on Wayland gives extents relative to its surface, shadow included.
    ax.setWindowPlacement([this](int32_t pid, Size size, const std::string& title) {
      return windows.accessibleArea(pid, size, title);
    });
    if (!mutter)
      problem = "mutter's screen cast and remote desktop (org.gnome.Mutter.ScreenCast, "
                "org.gnome.Mutter.RemoteDesktop) do not answer on the session bus";
    else if (!extension)
      problem = missingExtension(installShellExtension());
  }

  GnomeBus bus;
  CursorTracker cursor;
  GnomeDisplays displays;
  ShellWindows windows;
  RemoteSession session;
  GnomePasteboard pasteboard;
  GnomeInput input;
  GnomeWorkspace workspace;
  GnomePermissions permissions;
  GnomePower power;
  AtspiAccessibility ax;
  PosixSystem system;
  GnomeCapture capture;
  Platform platform;
  std::string problem;
};

GnomePlatform::GnomePlatform() : backend_(std::make_unique<GnomeBackend>()) {}
GnomePlatform::~GnomePlatform() = default;
Platform& GnomePlatform::platform() { return backend_->platform; }
const std::string& GnomePlatform::problem() const { return backend_->problem; }

}  // namespace lumaric
