#pragma once
// The window list from the EWMH client list.
#include "platform/window_server.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11WindowServer : public WindowServer {
 public:
  explicit X11WindowServer(X11Connection& x) : x_(x) {}
  std::optional<std::vector<WindowInfo>> windowList(uint32_t options, uint32_t relativeTo) override;
  // _NET_ACTIVE_WINDOW on the client window, when the window manager lists it.
  bool raiseWindow(uint32_t number) override;
  // _NET_MOVERESIZE_WINDOW with north-west gravity, so that the frame's
  // corner lands where asked whatever the decorations and the client's own
  // border, and the client size worked out from the frame extents (static
  // gravity for a window without extents, listed by its client rectangle);
  // a plain ConfigureWindow when no EWMH window manager runs (or it lacks
  // that request).
  bool setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) override;

 private:
  X11Connection& x_;
};

}  // namespace lumaric
