#pragma once
// Capture on GNOME: each stream is a screen-cast session of its own
// (org.gnome.Mutter.ScreenCast: RecordMonitor for a display, RecordWindow
// for a window, which mutter paints whole even when covered), consumed from
// PipeWire on a thread of its own (MemFd or MemPtr buffers, BGRx or BGRA).
// mutter sends a picture only when something changed, without saying what:
// the stream keeps a copy of the last picture and compares it in 64x64
// tiles, so only changed tiles are converted again (FrameConverter) and a
// picture that changed nothing is no frame at all. Without the pointer drawn
// in, the stream asks for cursor metadata (admitting bitmaps up to 384x384,
// mutter's largest), which keeps the pointer location current.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/capture.h"
#include "platform/frame_converter.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_displays.h"
#include "platform/gnome/shell_windows.h"

namespace lumaric {

// The pointer as the latest cursor metadata of any running display stream
// placed it, in global points; nothing while no such stream runs.
class CursorTracker {
 public:
  void set(Point p);
  void streamStarted();
  void streamEnded();
  // The position; nothing while no stream runs. While one runs and has not
  // placed the pointer yet, `fallback` is asked once and its answer kept.
  std::optional<Point> position(const std::function<std::optional<Point>()>& fallback);

 private:
  std::mutex mu_;
  int streams_ = 0;
  std::optional<Point> pos_;
};

// Rectangles of `w` x `h` pixels whose tiles differ between `now` and
// `kept` (both `stride` bytes a row, 4 bytes a pixel); the changed tiles are
// copied into `kept`. Tiles are `tile` pixels square (the last row and
// column smaller); neighbouring changed tiles of a row come as one rectangle.
std::vector<PixelRect> compareTiles(const uint8_t* now, int nowStride, uint8_t* kept, int keptStride, int w,
                                           int h, int tile = 64);

class GnomeCapture : public Capture {
 public:
  // `windows` null without the extension (no window capture then).
  GnomeCapture(GnomeBus& bus, GnomeDisplays& displays, ShellWindows* windows, CursorTracker& cursor)
      : bus_(bus), displays_(displays), windows_(windows), cursor_(cursor) {}
  ShareableContent shareableContent() override;
  std::unique_ptr<CaptureStream> start(const ContentFilter& filter, const CaptureConfig& cfg,
                                       CaptureSink* sink) override;

 private:
  GnomeBus& bus_;
  GnomeDisplays& displays_;
  ShellWindows* windows_;
  CursorTracker& cursor_;
};

}  // namespace lumaric
