#pragma once
// Low-latency H.264 on x264: High profile (or the profile a WebRTC peer
// answered), no B-frames, no lookahead, ABR with a one-second VBV of 1.5 x the
// bit rate, Annex B output with the parameter sets in front of every key frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pixel_buffer.h"

typedef struct x264_t x264_t;

namespace lumaric {

inline constexpr int64_t kDefaultBitrate = 3000000;

// Bytes a second the encoder may burst to: (bitrate / 8) x 3 / 2, integer steps.
int64_t dataRateLimit(int64_t bitrate);

// The profiles the encoder writes. High is the default (the WebSocket path);
// Constrained Baseline (42e0) is what every WebRTC browser decodes,
// Constrained High (640c: High without B-slices, frame macroblocks only) what
// some offer besides.
enum class H264Profile { High, ConstrainedBaseline, ConstrainedHigh };

// "high", "constrained-baseline", "constrained-high"; nothing for other names.
std::optional<H264Profile> h264ProfileNamed(std::string_view name);
// profile_idc and the constraint-flag byte the SPS carries for a profile
// (as the first two bytes of an SDP profile-level-id).
uint8_t profileIdc(H264Profile p);
uint8_t constraintFlags(H264Profile p);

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
  // A new profile restarts the encoder at the next frame (with a key frame).
  void setProfile(H264Profile p) { profile_.store(p); }
  H264Profile profile() const { return profile_.load(); }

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
  std::atomic<H264Profile> profile_{H264Profile::High};
  H264Profile openProfile_ = H264Profile::High;  // profile of the open encoder
  std::vector<uint8_t> paramSets_;  // SPS and PPS in Annex B form
  int64_t pts_ = 0;
};

}  // namespace lumaric
