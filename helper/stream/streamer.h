#pragma once
// One streaming session: the capture stream and its configuration, the
// captured frames, the view, pause and codec state, and the frame records.
//
// Locks. `lock_` is the session lock: held only to copy the confirmed view, to
// change `paused` and `held`, and to queue the rectangles of H.264 frames and
// of the configurations handed to the capture; never while encoding or
// writing. `writeMu_` is held around the single write of each record, so
// records stay whole; a reader of standard output that stops reading blocks
// only the writer, never a command that pauses or changes the view.
//
// Stamps. Every configuration handed to the capture carries its generation as
// its tag, and the capture copies the tag onto each frame it grabs under it;
// a display frame is stamped with the view rectangle of that configuration,
// not with whatever view happens to be confirmed when the frame is taken in. Two more
// small locks keep the rest free of data races: `encodeMu_` serialises the
// encoders (JPEG and x264 handles are single-threaded, and frames are
// processed from several threads), and `geoMu_` guards the configuration and
// geometry. Order: encodeMu_ before lock_ and before writeMu_; lock_ and
// writeMu_ are never held together; geoMu_ is never held with another.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch.h"
#include "frame_record.h"
#include "inspect/visual_panes.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/input.h"
#include "platform/system.h"
#include "stream/h264_encoder.h"
#include "stream/jpeg.h"

namespace lumaric {

enum class Codec { Jpeg, H264 };

// What a session needs from the process: queues, the platform seams, and
// where records go (standard output unless a test says otherwise).
struct StreamerEnv {
  Dispatch& queues;
  Capture& capture;
  Displays& displays;
  Input& input;
  std::function<void(const std::vector<uint8_t>&)> writeOut;  // called under `writeMu_`
  // Ends the session after a capture failure: `line` for standard error, then
  // the exit status. Empty: `err` and the process ends.
  std::function<void(const std::string& line, int status)> finish;
  // Sleeps of the resolution switch (none: the thread sleeps), and whether
  // the displays can switch modes at all (the platform's capability).
  System* system = nullptr;
  bool modeSwitching = false;
  // Whether the pointer can be read anywhere (the platform's capability):
  // display sessions report it on "@cursor" lines, else the capture draws it
  // into the picture and no line is written.
  bool pointerLocation = true;
};

struct LastView {
  Rect v = kUnitRect;
  int64_t pw = 1600, ph = 1600;
};

class Streamer : public CaptureSink, public std::enable_shared_from_this<Streamer> {
 public:
  // Frame rates outside 1..kMaxFps are brought to the nearest bound.
  static constexpr int64_t kMaxFps = 240;
  static int64_t clampFps(int64_t fps);
  // Rectangles of frames in the encoder kept at most (frames without output
  // drop out as later frames come back).
  static constexpr size_t kMaxEncRects = 64;
  // View rectangles of configurations handed to the capture kept at most, for
  // stamping frames grabbed under them.
  static constexpr size_t kMaxTagRects = 64;

  Streamer(StreamerEnv env, int64_t fps);
  ~Streamer() override;

  const int64_t fps;

  // Start-up; both throw CaptureError ("window not found", "display not found"
  // or the capture's own message).
  void startWindow(uint32_t id);
  void startDisplay(std::optional<uint32_t> id);

  // Frames.
  void onFrame(CapturedFrame frame) override;            // capture thread: hands over to frameQ
  void onStop(const std::string& description) override;  // "stopped: ...", status 2
  void onResize(Size newSourceSize) override;            // capture thread: follows the new size
  void intake(CapturedFrame frame);                      // on frameQ
  void feed(PixelBufferRef pb);                          // synthetic frames, with `view`
  void process(PixelBufferRef pb, Rect rect);

  // View (display sessions) and window size (window sessions).
  void updateView(Rect v, int64_t pw, int64_t ph);
  void windowResized(Size size, std::optional<Point> origin);
  // The window watch's step: a new size (more than a point off, and wider
  // than 10) goes to windowResized with the origin, a new origin alone is
  // noted.
  void followWindow(Rect listed);
  void setCap(double cap);

  // Stream controls.
  void requestKeyframe();
  void setCodec(std::string_view v);
  void setPaused(bool p);
  void awaitFrames(double timeout);
  // JPEG quality 0..1, and whether to use Huffman tables optimised for each
  // picture (fewer bytes, more CPU) rather than the standard ones.
  void setQuality(double q, bool optimize = false) {
    quality_.store(q);
    optimizeHuffman_.store(optimize);
  }
  // Display resolution levels: answers "pending" while no display is known,
  // else switches the display's mode and re-applies the view (scale.cpp).
  // Blocks for up to about two seconds.
  nlohmann::json setScale(int64_t level);
  H264Encoder& h264();

  // That picture as gray levels `width` pixels wide, and the columns its
  // vertical dividers show (streamer_panes.cpp). Any thread but frameQ.
  std::optional<GrayFrame> grayFrame(int width);
  std::optional<Columns> visualPanes();

  // Reads for other parts and tests.
  Rect displayBounds() const;
  void setDisplayBounds(Rect b);
  double pixelScale() const;
  Rect windowFrame() const;
  Rect view();
  Rect pending() const;
  CaptureConfig config() const;
  double cap() const;
  double quality() const { return quality_.load(); }
  bool optimizeHuffman() const { return optimizeHuffman_.load(); }
  Codec codec() const { return codec_.load(); }
  bool paused();
  std::optional<uint32_t> display() const;

 private:
  // Tests look inside through this (tests/stream).
  friend struct StreamerInside;

  void applyView(Rect v, int64_t pw, int64_t ph);
  void windowMoved(Point origin);
  // "@cursor" lines of display sessions, when the pointer can be read.
  void reportCursor();
  // The picture of the most recent processed frame, taken on frameQ (not to
  // be called there); nothing before the first frame.
  PixelBufferRef lastFrame();
  int64_t frameNo() const { return frameNo_.load(); }
  // The display's new bounds and mode (after a mode switch, ours or not):
  // the last view again on them, and a key frame next.
  void adoptDisplayGeometry(Rect bounds, const std::optional<DisplayMode>& mode);
  void run(const ContentFilter& filter);
  void processLocked(const PixelBufferRef& pb, const Rect& rect);
  void emitH264(std::vector<uint8_t> payload, bool key, int w, int h, uint64_t tag);
  void write(FrameKind kind, const uint8_t* data, size_t size, double w, double h, const Rect& rect);
  void pushConfig(bool confirmView);
  // The configuration to hand to the capture, tagged with its generation,
  // and the view rectangle that goes with it (under geoMu_).
  CaptureConfig taggedConfig(Rect& rect) const;
  void rememberTag(uint64_t tag, Rect rect);
  Rect stampLocked(uint64_t tag) const;  // under lock

  StreamerEnv env_;
  Dispatch::Serial frameQ_;

  std::mutex lock_;     // the session lock (see the top of this file)
  std::mutex writeMu_;  // one record write at a time
  Rect view_ = kUnitRect;
  bool started_ = false;  // the capture start has completed
  struct TagRect {
    uint64_t tag;
    Rect rect;
  };
  std::deque<TagRect> tagRects_;  // configurations handed to the capture, oldest first
  bool paused_ = false;
  struct Held {
    PixelBufferRef pb;
    Rect rect;
  };
  std::optional<Held> held_;
  struct EncRect {
    uint64_t tag;
    Rect rect;
  };
  std::deque<EncRect> encRects_;

  std::mutex encodeMu_;  // one frame through the encoders at a time
  std::optional<Held> last_;
  uint64_t nextTag_ = 0;
  JpegEncoder jpeg_;

  mutable std::mutex geoMu_;  // configuration and geometry
  CaptureConfig cfg_;
  uint64_t cfgGen_ = 0;  // bumped by every change of cfg_
  std::unique_ptr<CaptureStream> stream_;
  std::optional<uint32_t> display_;
  Rect displayBounds_;
  double pixelScale_ = 2.0;
  Rect pending_ = kUnitRect;
  Rect windowFrame_;
  double cap_ = 1280;
  LastView lastView_;
  std::optional<int64_t> wantScale_;
  std::optional<DisplayMode> originalMode_;  // the mode at the first setScale

  std::atomic<double> quality_{0.6};
  std::atomic<bool> optimizeHuffman_{false};
  std::atomic<Codec> codec_{Codec::Jpeg};
  std::atomic<int64_t> frameNo_{0};
  std::once_flag h264Once_;
  std::unique_ptr<H264Encoder> h264_;
  std::shared_ptr<void> cursorTimer_;
};

}  // namespace lumaric
