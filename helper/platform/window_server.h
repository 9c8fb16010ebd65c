#pragma once
// The window server's list of windows, as typed records whose members may be
// missing: a backend leaves out what it cannot tell, and readers check each one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace lumaric {

// Query options, combinable.
namespace windowlist {
inline constexpr uint32_t kAll = 0;                      // also windows off screen (minimised), onScreen false
inline constexpr uint32_t kOnScreenOnly = 1;             // leaves windows off screen out
inline constexpr uint32_t kIncludingWindow = 8;          // just the window named by `relativeTo` (none if unknown)
inline constexpr uint32_t kExcludeDesktopElements = 16;  // leaves the desktop's own windows out
}  // namespace windowlist

// One window of the list. Integers are given as the window server has them
// (not narrowed): readers check the range they need.
struct WindowInfo {
  std::optional<int64_t> number;         // window number (on X11 the client window's id)
  std::optional<int64_t> layer;          // 0 = ordinary windows; higher numbers lie above
  std::optional<Rect> bounds;            // frame in global points (top-left origin, y down)
  std::optional<std::string> ownerName;  // the owning application's name (UTF-8)
  std::optional<int64_t> ownerPid;       // the owning process
  std::optional<std::string> name;       // the title (UTF-8)
  std::optional<bool> onScreen;          // false for minimised (and otherwise unmapped) windows
  // The window this one is a dialog of (on X11 WM_TRANSIENT_FOR), where it
  // names one; a window stream of that one shows it where they overlap.
  std::optional<int64_t> transientFor;
  bool operator==(const WindowInfo&) const = default;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // The window list, ordered front to back (desktop elements behind every
  // application window). `options` are windowlist flags; `relativeTo` is the
  // window for kIncludingWindow (0 otherwise). The record of a window is the
  // same whichever options list it. Nothing when the window server cannot be
  // asked; an empty list when no window matches. Any thread.
  virtual std::optional<std::vector<WindowInfo>> windowList(uint32_t options, uint32_t relativeTo) = 0;

  // Brings the window with this number to the front and gives it the
  // keyboard focus (its application becomes the frontmost one), for
  // platforms where no accessibility tree can raise it. Returns whether the
  // request was accepted; the effect may come later. False where the window
  // server cannot be asked this, or does not know the window. Any thread.
  virtual bool raiseWindow(uint32_t number) {
    (void)number;
    return false;
  }

  // Moves and/or resizes the window with this number, for platforms where no
  // accessibility tree can. The frame is the one the window list reports:
  // the window manager's frame (decorations included) in global points,
  // top-left origin. `origin` nothing keeps the position, `size` nothing the
  // size. Returns whether the request was sent; the window manager and the
  // application apply it later, and may refuse or bound it (a size outside
  // the window's size hints), so callers read the frame back to learn the
  // outcome. False where the window server cannot be asked this, or does
  // not know the window. Any thread.
  virtual bool setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) {
    (void)number;
    (void)origin;
    (void)size;
    return false;
  }
};

}  // namespace lumaric
