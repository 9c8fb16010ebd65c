#pragma once
// The window list of a GNOME session through our GNOME Shell extension
// (extension/, bus name org.lumaric.Shell): every window mutter manages, front
// to back, with frames, owner pids, titles, application ids, minimised state
// and layer; the pointer; raising, moving and resizing. Window numbers are
// mutter's stable sequence numbers; RecordWindow takes the window id beside
// it. Frames are moved into global points (the main display's corner at
// (0, 0)). Without the extension every call answers nothing or false.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gnome/gnome_bus.h"
#include "platform/window_server.h"

namespace lumaric {

inline constexpr const char* kShellExtensionUuid = "lumaric-windows@lumaric";
inline constexpr const char* kShellBusName = "org.lumaric.Shell";

struct ShellWindow {
  uint32_t number = 0;
  uint64_t id = 0;  // mutter's window id (RecordWindow's "window-id")
  std::optional<int64_t> pid;
  std::string title, appId, appName, wmClass, gtkAppId;
  Rect frame;   // global points, decorations included, without a client-side shadow
  Rect buffer;  // the window's whole surface: a GTK client-side shadow included
  bool minimized = false, shown = false, focused = false, clientDecorated = false;
  int64_t layer = 0;  // -1 for the desktop, 0 ordinary, higher above
  bool operator==(const ShellWindow&) const = default;
};

// The windows of the extension's GetWindows answer (a JSON list), in its
// order (front to back); entries without a number are left out.
std::vector<ShellWindow> parseShellWindows(const std::string& json);

// The window-list record of a window (frame already global).
WindowInfo windowInfoOf(const ShellWindow& w);

class ShellWindows : public WindowServer {
 public:
  // `origin`: where the main display's top-left corner lies in mutter's layout.
  ShellWindows(GnomeBus& bus, std::function<Point()> origin) : bus_(bus), origin_(std::move(origin)) {}

  // Whether the extension answers on the bus now.
  bool available();
  std::optional<std::vector<WindowInfo>> windowList(uint32_t options, uint32_t relativeTo) override;
  bool raiseWindow(uint32_t number) override;
  bool setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) override;

  // The windows now, front to back, frames global; nothing without the extension.
  std::optional<std::vector<ShellWindow>> windows();
  std::optional<ShellWindow> window(uint32_t number);
  // The pointer in global points.
  std::optional<Point> pointer();
  // Returns once the pointer is at `p` (global points) and mutter has found
  // the surface under it; false when it did not get there, or without the
  // extension.
  bool syncPointer(Point p);
  // Where the accessible extents of the window of `pid` whose accessible
  // size is `size` start, in global points: GTK's window extents on GNOME
  // cover the whole surface, its client-side shadow included. The frame
  // matching `size` as buffer (or as frame, for windows without a shadow),
  // the one titled `title` first.
  std::optional<Rect> accessibleArea(int32_t pid, Size size, const std::string& title);

 private:
  GnomeBus& bus_;
  std::function<Point()> origin_;
};

}  // namespace lumaric
