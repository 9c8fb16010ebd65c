#pragma once
// Capture of one window or one display into a stream of pixel buffers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry.h"
#include "pixel_buffer.h"

namespace lumaric {

// Thrown by the start operations; `what()` is the description shown to users.
struct CaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ShareableWindow {
  uint32_t id = 0;
  Rect frame;  // global points
};

struct ShareableDisplay {
  uint32_t id = 0;
  Rect bounds;  // global points
};

// What can be captured now: on-screen windows (desktop elements and minimised
// windows excluded), front to back, with the ids and frames the window list
// gives them; and the active displays in Displays::activeDisplays order, with
// Displays::bounds.
struct ShareableContent {
  std::vector<ShareableWindow> windows;
  std::vector<ShareableDisplay> displays;
};

struct CaptureConfig {
  int width = 0, height = 0;       // output size in pixels
  std::optional<Rect> sourceRect;  // display-local points; none = the whole display
  int64_t fps = 0;                 // at most this many frames a second (0: as fast as damage comes)
  int queueDepth = 5;              // buffers in flight at most
  bool showsCursor = true;         // draw the pointer into the picture
  bool scalesToFit = false;        // window: scale the window into width x height
  bool bestResolution = false;     // window: capture at full pixel density
  uint64_t tag = 0;                // the caller's own; copied onto every frame grabbed under this configuration
};

struct ContentFilter {
  enum class Kind { Window, Display } kind = Kind::Display;
  uint32_t id = 0;
};

// Frame status as the capture reports it; only Complete frames carry news.
enum class FrameStatus : int64_t { Complete = 0, Idle = 1, Blank = 2, Suspended = 3, Started = 4, Stopped = 5 };

struct CapturedFrame {
  PixelBufferRef pb;     // may be null (a sample without image)
  int64_t ptsValue = 0;  // presentation time = ptsValue / ptsScale seconds
  int32_t ptsScale = 1000000;
  std::optional<int64_t> status;  // a FrameStatus value; none when the sample has no status
  uint64_t tag = 0;               // `tag` of the configuration the frame was grabbed under
};

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Called on a capture thread, one frame at a time, in capture order. A
  // Complete frame carries a buffer of the configured output size (I420 for
  // captured pictures). Never called after onStop, nor once the stream's
  // destructor has returned.
  virtual void onFrame(CapturedFrame frame) = 0;
  // Called at most once, on a capture thread, when the running capture ends
  // for a reason other than the process ending (display gone, window
  // destroyed): exactly once when the captured window is destroyed. Not
  // called when the owner destroys the stream.
  virtual void onStop(const std::string& description) = 0;
  // Called on a capture thread when the captured window or display changes
  // size, with its new size in points, before any frame grabbed at that size
  // is handed on. Not called for the size the capture started with. The sink
  // may call `updateConfiguration` from here; it reaches the capture before
  // its next grab.
  virtual void onResize(Size newSourceSize) { (void)newSourceSize; }
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Applies a new configuration to the running capture. `done` is called
  // exactly once per call, on any thread (possibly before this returns): with
  // nothing when this call's configuration was applied, else with an error
  // description (an invalid size; the capture has ended or is being
  // destroyed; a call still waiting when the stream is destroyed is answered
  // before the destructor returns). Calls in flight together are applied in
  // call order, each answered for its own configuration; complete frames that
  // follow a successful answer have the new size.
  virtual void updateConfiguration(const CaptureConfig& cfg, std::function<void(std::optional<std::string>)> done) = 0;
};

class Capture {
 public:
  virtual ~Capture() = default;
  // Throws CaptureError when the window server cannot be asked.
  virtual ShareableContent shareableContent() = 0;
  // Starts capturing and returns once frames may flow. Throws CaptureError on
  // failure (among others: a window or display that does not exist, an
  // invalid output size). Frames and the stop report go to `sink`, which must
  // outlive the returned stream; the first complete frame comes without any
  // change on screen.
  virtual std::unique_ptr<CaptureStream> start(const ContentFilter& filter, const CaptureConfig& cfg,
                                               CaptureSink* sink) = 0;
};

}  // namespace lumaric
