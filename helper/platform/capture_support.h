#pragma once
// What the backends' capture streams share: the checks of a configuration,
// the configurations waiting for a capture thread (each call answered once,
// in call order), and the pool of output buffers.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/pixel_buffer.h"

namespace lumaric {

// An output size a capture takes.
bool validCaptureSize(const CaptureConfig& cfg);
// The shortest time between two grabs: 1/fps, with no rate given as fast as
// damage comes but not faster than 60 a second.
std::chrono::nanoseconds captureInterval(const CaptureConfig& cfg);

// updateConfiguration's calls until the capture thread takes them. Any thread.
class PendingConfigurations {
 public:
  using Done = std::function<void(std::optional<std::string>)>;
  // Queues the call; once the capture has ended it is answered at once (with
  // an error) and false is returned.
  bool push(const CaptureConfig& cfg, Done done);
  // On the capture thread: applies the waiting calls in call order to
  // `current` (a valid one replaces it, an invalid size is refused), each
  // answered for itself. True when one was applied.
  bool apply(CaptureConfig& current);
  // The capture has ended: the calls still waiting, and every later one, are
  // answered with `why`.
  void end(const std::string& why);

 private:
  std::mutex mu_;
  std::vector<std::pair<CaptureConfig, Done>> calls_;
  bool ended_ = false;
};

// Output buffers of one stream: a buffer only the pool holds is free again.
// On the capture thread.
class FramePool {
 public:
  // A free buffer of w x h (I420); nothing when `queueDepth` + 2 are out
  // (the session's last and held frames beside the queue).
  std::shared_ptr<PixelBuffer> acquire(int w, int h, int queueDepth);

 private:
  std::vector<std::shared_ptr<PixelBuffer>> pool_;
};

}  // namespace lumaric
