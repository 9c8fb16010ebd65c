#pragma once
// Active displays, their bounds and modes, and mode switching.
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"

namespace lumaric {

// A mode is high-resolution when its width in points is smaller than its
// pixel width.
struct DisplayMode {
  uint64_t id = 0;   // backend's handle for switching
  double width = 0;  // points (logical size)
  double height = 0;
  int64_t pixelWidth = 0;  // pixels
  int64_t pixelHeight = 0;
  bool usableForDesktopGUI = true;  // the desktop can run in it (the backend says what that takes)
  bool operator==(const DisplayMode&) const = default;
};

// Every method may be called from any thread and reads the system afresh:
// modes and bounds change at run time.
class Displays {
 public:
  virtual ~Displays() = default;
  // Ids of the active (lit, not mirrored-away) displays, at most `max` of them
  // (none for 0), the main display first. Never empty while a display is lit.
  virtual std::vector<uint32_t> activeDisplays(uint32_t max) = 0;
  virtual uint32_t mainDisplay() = 0;
  // Bounds in global points (the main display's origin is (0, 0)); an empty
  // rectangle for an unknown display.
  virtual Rect bounds(uint32_t display) = 0;
  // The display's current mode; nothing when it cannot be read.
  virtual std::optional<DisplayMode> currentMode(uint32_t display) = 0;
  // The mode the display had before this or another helper process switched
  // it, while such a switch is still in force; else the current mode. A
  // second session that finds the display stepped down by a first one takes
  // this as its original. Backends without shared records answer the
  // current mode.
  virtual std::optional<DisplayMode> originalMode(uint32_t display) { return currentMode(display); }
  // Every mode of the display, in the system's order; with
  // `includeDuplicateLowRes` also the low-resolution twins of HiDPI modes.
  virtual std::vector<DisplayMode> allModes(uint32_t display, bool includeDuplicateLowRes) = 0;
  // Switches the display to `mode` for the life of this process only: the
  // previous mode comes back when the process ends, however it ends. Returns 0
  // on success, else the system's error code. Blocks the caller until the
  // system has taken the request (not until the display shows it).
  virtual int32_t switchMode(uint32_t display, const DisplayMode& mode) = 0;
  // Displays that contain the point (global points), as Rect::contains
  // decides: the right and bottom edges belong to the neighbour. Empty for a
  // point off every display.
  virtual std::vector<uint32_t> displaysWithPoint(Point p) = 0;
};

}  // namespace lumaric
