#pragma once
// Low-latency H.264 on x264: High profile, no B-frames, no lookahead, ABR with
// a one-second VBV of 1.5 x the bit rate, Annex B output with the parameter
// sets in front of every key frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pixel_buffer.h"

typedef struct x264_t x264_t;

namespace lumaric {

inline constexpr int64_t kDefaultBitrate = 3000000;

// Bytes a second the encoder may burst to: (bitrate / 8) x 3 / 2, integer steps.
int64_t dataRateLimit(int64_t bitrate);

class H264Encoder {
 public:
  // Every access unit: Annex B payload, key-frame flag, encoded size, and the
  // tag the frame was handed in with.
  using Emit = std::function<void(std::vector<uint8_t> payload, bool key, int w, int h, uint64_t tag)>;

  H264Encoder(int64_t fps, Emit emit);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // Encodes one I420 frame; output is emitted before it returns (the encoder
  // keeps no frames back). A new size flushes the old encoder and opens a new
  // one. Odd sizes are encoded one pixel smaller. Not thread-safe.
  void encode(const PixelBuffer& pb, uint64_t tag);

  // Taken by the next encode (both may be set from any thread).
  std::atomic<bool> forceKey{true};
  void setBitrate(int64_t bps) { bitrate_.store(bps); }
  int64_t bitrate() const { return bitrate_.load(); }

  // Threads x264 uses for one frame (sliced threads).
  static constexpr int kThreads = 4;

 private:
  bool open(int w, int h);
  void close();
  void emitNals(void* nals, int count, const void* picOut);

  const int64_t fps_;
  const Emit emit_;
  x264_t* enc_ = nullptr;
  int w_ = 0, h_ = 0;
  std::atomic<int64_t> bitrate_{kDefaultBitrate};
  int64_t applied_ = 0;             // bit rate the open encoder runs at
  std::vector<uint8_t> paramSets_;  // SPS and PPS in Annex B form
  int64_t pts_ = 0;
};

}  // namespace lumaric
