#include "platform/x11/x11_platform.h"

#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_permissions.h"
#include "platform/x11/x11_power.h"
#include "platform/x11/x11_system.h"
#include "platform/x11/x11_unavailable.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_workspace.h"

namespace lumaric {

// Every backend object shares one connection, opened on first use; the
// backend lives as long as main(), so the connection does too.
class X11Backend {
 public:
  X11Backend()
      : windows(conn), input(conn), workspace(conn), displays(conn), power(conn), permissions(conn),
        capture(makeX11Capture()),
        platform{windows, *capture, input, pasteboard, workspace, displays, power, permissions, ax, system} {}

  X11Connection conn;
  X11WindowServer windows;
  X11Input input;
  UnavailablePasteboard pasteboard;
  X11Workspace workspace;
  X11Displays displays;
  X11Power power;
  X11Permissions permissions;
  UnavailableAccessibility ax;
  PosixSystem system;
  std::unique_ptr<Capture> capture;
  Platform platform;
};

X11Platform::X11Platform() : backend_(std::make_unique<X11Backend>()) {}
X11Platform::~X11Platform() = default;
Platform& X11Platform::platform() { return backend_->platform; }

}  // namespace lumaric
