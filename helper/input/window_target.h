#pragma once
// The streamed window: its number, its owner, its frame kept up to date on
// request, the window topmost at a point, its accessibility element, and
// bringing it to the front before input is posted for it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/platform.h"

namespace lumaric {

class WindowTarget {
 public:
  // The target for window `id`; nothing when the window server does not list
  // the window, or lists it without an owner process or a frame.
  static std::unique_ptr<WindowTarget> create(Platform& os, uint32_t id);

  const uint32_t id;  // window-server number
  const int32_t pid;  // owning process

  // The frame in global points, as the last successful refresh read it. Read
  // and written under a small lock, so a reader always gets one whole
  // rectangle. Any thread.
  Rect frame() const;

  // Re-reads the frame. A window that is no longer listed (closed) keeps its
  // last known frame. Any thread.
  void refresh();

  // The number of the topmost ordinary (layer 0) on-screen window containing
  // `at`; nothing outside every such window, or when that window's number is
  // missing or not an unsigned 32-bit number. Any thread.
  std::optional<uint32_t> top(Point at) const;

  // The window's accessibility element: the application's window with this
  // number, else its only window; nothing otherwise. Any thread.
  std::optional<AxElement> axWindow() const;

  // The application's "AXWindows", when it is a list of elements; nothing
  // when its tree cannot be read (or it has none). Any thread.
  std::optional<std::vector<AxElement>> axWindows() const;

  // Brings the window forward (and topmost at `at` when given), then waits
  // up to 450 ms in 15 ms steps until it is. Reports nothing. Called on the
  // command reader thread.
  void ensureFront(std::optional<Point> at);

 private:
  WindowTarget(Platform& os, uint32_t id, int32_t pid, Rect frame) : id(id), pid(pid), os_(os), frame_(frame) {}
  // Whether the owner is the frontmost application and, with a point, this
  // window (or a dialog of it, which the window's stream shows) is topmost there.
  bool isFront(std::optional<Point> at) const;
  // `checks` front checks, sleeping 15 ms after each one that fails.
  void waitFront(std::optional<Point> at, int checks);

  Platform& os_;
  mutable std::mutex frameMu_;
  Rect frame_;
};

}  // namespace lumaric
