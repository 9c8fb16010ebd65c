#include "platform/x11/x11_platform.h"

#include <cstdlib>

#include <xcb/composite.h>
#include <xcb/xtest.h>

#include "platform/linux/atspi_accessibility.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_pasteboard.h"
#include "platform/x11/x11_permissions.h"
#include "platform/x11/x11_power.h"
#include "platform/linux/posix_system.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_workspace.h"

namespace lumaric {

// Every backend object shares one connection, opened on first use; the
// backend lives as long as main(), so the connection does too.
class X11Backend {
 public:
  X11Backend()
      : windows(conn),
        input(conn),
        workspace(conn),
        displays(conn),
        power(conn),
        permissions(conn),
        ax(windows, workspace),
        capture(makeX11Capture()),
        platform{windows, *capture, input, pasteboard, workspace, displays, power, permissions, ax, system, {}} {
    xcb_connection_t* c = conn.conn();
    if (!c) {
      const char* name = std::getenv("DISPLAY");
      problem = std::string("no X11 display: cannot open display \"") + (name ? name : "") + "\"";
      return;
    }
    auto has = [c](xcb_extension_t* ext) {
      const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
      return r && r->present;
    };
    Capabilities& caps = platform.caps;
    caps.displayCapture = true;
    caps.windowCapture = has(&xcb_composite_id);
    caps.globalWindowList = true;
    caps.pointerLocation = true;
    // Selections work on every X server; the pasteboard opens its own
    // connection on first use.
    caps.clipboard = true;
    caps.inputInjection = has(&xcb_test_id);
    caps.modeSwitching = x11CanSwitchModes(conn);
    // Other applications' trees can be read when the accessibility bus
    // answers; the permission (accessibility switched on for the desktop)
    // is X11Permissions::accessibilityTrusted and may be false meanwhile.
    caps.accessibility = AtspiAccessibility::busReachable();
  }

  X11Connection conn;
  X11WindowServer windows;
  X11Input input;
  X11Pasteboard pasteboard;
  X11Workspace workspace;
  X11Displays displays;
  X11Power power;
  X11Permissions permissions;
  AtspiAccessibility ax;
  PosixSystem system;
  std::unique_ptr<Capture> capture;
  Platform platform;
  std::string problem;
};

X11Platform::X11Platform() : backend_(std::make_unique<X11Backend>()) {}
X11Platform::~X11Platform() = default;
Platform& X11Platform::platform() { return backend_->platform; }
const std::string& X11Platform::problem() const { return backend_->problem; }

}  // namespace lumaric
