#include "platform/capture_support.h"

#include <algorithm>
#include <atomic>

namespace lumaric {

bool validCaptureSize(const CaptureConfig& cfg) {
  return cfg.width > 0 && cfg.height > 0 && cfg.width <= 16384 && cfg.height <= 16384;
}

std::chrono::nanoseconds captureInterval(const CaptureConfig& cfg) {
  int64_t fps = cfg.fps > 0 ? cfg.fps : 60;
  return std::chrono::nanoseconds(1000000000LL / fps);
}

bool PendingConfigurations::push(const CaptureConfig& cfg, Done done) {
  std::unique_lock g(mu_);
  if (ended_) {
    g.unlock();
    if (done) done("the capture has ended");
    return false;
  }
  calls_.emplace_back(cfg, std::move(done));
  return true;
}

bool PendingConfigurations::apply(CaptureConfig& current) {
  std::vector<std::pair<CaptureConfig, Done>> calls;
  {
    std::lock_guard g(mu_);
    calls.swap(calls_);
  }
  bool applied = false;
  for (auto& [cfg, done] : calls) {
    std::optional<std::string> error;
    if (validCaptureSize(cfg)) {
      current = cfg;
      applied = true;
    } else {
      error = "invalid output size";
    }
    if (done) done(error);
  }
  return applied;
}

void PendingConfigurations::end(const std::string& why) {
  std::vector<std::pair<CaptureConfig, Done>> calls;
  {
    std::lock_guard g(mu_);
    ended_ = true;
    calls.swap(calls_);
  }
  for (auto& call : calls)
    if (call.second) call.second(why);
}

std::shared_ptr<PixelBuffer> FramePool::acquire(int w, int h, int queueDepth) {
  size_t limit = size_t(std::max(queueDepth, 1)) + 2;
  std::erase_if(pool_, [&](const auto& b) { return b->width != w || b->height != h; });
  for (auto& b : pool_)
    if (b.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      return b;
    }
  if (pool_.size() >= limit) return nullptr;
  auto b = PixelBuffer::makeI420(w, h);
  if (b) pool_.push_back(b);
  return b;
}

}  // namespace lumaric
