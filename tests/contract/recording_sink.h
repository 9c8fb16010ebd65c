#pragma once
// A capture sink that keeps what it was told, for the capture contract. It
// keeps no buffer: a capture may hand out only a few at a time.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <string>

#include "platform/capture.h"

namespace lumaric::contract {

struct FrameFacts {
  bool hasBuffer = false;
  PixelFormat format = PixelFormat::BGRA;
  int width = 0, height = 0;
  bool planesValid = false;     // I420 planes and strides as pixel_buffer.h lays them out
  uint8_t y = 0, u = 0, v = 0;  // the centre pixel (I420 only)
};

class RecordingSink : public CaptureSink {
 public:
  struct Seen {
    int frames = 0;    // every onFrame
    int complete = 0;  // frames with status Complete
    std::optional<FrameFacts> lastComplete;
    int stops = 0;
    std::string stopDescription;
    int framesAfterStop = 0;
    int overlapping = 0;   // onFrame calls that began while another ran
    int ptsBackwards = 0;  // frames stamped earlier than the one before
  };

  void onFrame(CapturedFrame frame) override {
    if (inFrame_.exchange(true)) {
      std::lock_guard lock(mu_);
      ++seen_.overlapping;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // widens the window for overlaps
    record(std::move(frame));
    inFrame_ = false;
  }
  void onStop(const std::string& description) override {
    std::lock_guard lock(mu_);
    ++seen_.stops;
    seen_.stopDescription = description;
  }

  Seen seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void record(CapturedFrame frame) {
    std::lock_guard lock(mu_);
    ++seen_.frames;
    if (lastPts_ && frame.ptsValue * 1.0 / frame.ptsScale < *lastPts_) ++seen_.ptsBackwards;
    lastPts_ = frame.ptsValue * 1.0 / frame.ptsScale;
    if (seen_.stops) ++seen_.framesAfterStop;
    if (frame.status != int64_t(FrameStatus::Complete)) return;
    ++seen_.complete;
    FrameFacts f;
    if (const PixelBuffer* pb = frame.pb.get()) {
      f.hasBuffer = true;
      f.format = pb->format;
      f.width = pb->width;
      f.height = pb->height;
      if (pb->format == PixelFormat::I420) {
        f.planesValid = pb->plane[0] && pb->plane[1] && pb->plane[2] && pb->stride[0] >= pb->width &&
                        pb->stride[1] >= pb->chromaWidth() && pb->stride[2] >= pb->chromaWidth();
        if (f.planesValid) {
          int x = pb->width / 2, y = pb->height / 2;
          f.y = pb->plane[0][size_t(y) * pb->stride[0] + x];
          f.u = pb->plane[1][size_t(y / 2) * pb->stride[1] + x / 2];
          f.v = pb->plane[2][size_t(y / 2) * pb->stride[2] + x / 2];
        }
      }
    }
    seen_.lastComplete = f;
  }

  mutable std::mutex mu_;
  Seen seen_;
  std::optional<double> lastPts_;  // seconds
  std::atomic<bool> inFrame_{false};
};

}  // namespace lumaric::contract
