#include "stream/h264_encoder.h"

#include <x264.h>

#include <cstring>

#include "output.h"
#include "stream/annexb.h"

namespace lumaric {

int64_t dataRateLimit(int64_t bitrate) { return bitrate / 8 * 3 / 2; }

std::optional<H264Profile> h264ProfileNamed(std::string_view name) {
  if (name == "high") return H264Profile::High;
  if (name == "constrained-baseline") return H264Profile::ConstrainedBaseline;
  if (name == "constrained-high") return H264Profile::ConstrainedHigh;
  return std::nullopt;
}

uint8_t profileIdc(H264Profile p) { return p == H264Profile::ConstrainedBaseline ? 0x42 : 0x64; }

uint8_t constraintFlags(H264Profile p) {
  switch (p) {
    case H264Profile::ConstrainedBaseline: return 0xe0;  // constraint_set0, 1 and 2
    case H264Profile::ConstrainedHigh: return 0x0c;      // constraint_set4 and 5
    case H264Profile::High: break;
  }
  return 0x00;
}

namespace {
// x264 counts rates in kbit/s and the VBV buffer in kbit.
void setRate(x264_param_t& p, int64_t bitrate) {
  int64_t limitKbit = dataRateLimit(bitrate) * 8 / 1000;
  p.rc.i_rc_method = X264_RC_ABR;
  p.rc.i_bitrate = int(bitrate / 1000);
  p.rc.i_vbv_max_bitrate = int(limitKbit);
  p.rc.i_vbv_buffer_size = int(limitKbit);  // one second of the limit
}
}  // namespace

H264Encoder::H264Encoder(int64_t fps, Emit emit) : fps_(fps > 0 ? fps : 1), emit_(std::move(emit)) {}

H264Encoder::~H264Encoder() { close(); }

bool H264Encoder::open(int w, int h) {
  x264_param_t p;
  // veryfast keeps the High tools (ultrafast drops to Constrained Baseline);
  // zerolatency: no B-frames, no lookahead, no frame threads, so every frame
  // comes out of the call that takes it.
  if (x264_param_default_preset(&p, "veryfast", "zerolatency") < 0) return false;
  p.i_threads = kThreads;
  p.b_sliced_threads = 1;
  p.i_width = w;
  p.i_height = h;
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = uint32_t(fps_);
  p.i_fps_den = 1;
  p.i_timebase_num = 1;
  p.i_timebase_den = uint32_t(fps_);
  p.b_vfr_input = 0;
  p.i_keyint_max = int(fps_ * 10 > 100000 ? 100000 : fps_ * 10);
  p.i_bframe = 0;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  p.b_annexb = 0;          // 4-byte length prefixes, turned into start codes below
  p.b_repeat_headers = 0;  // parameter sets are put in front of key frames by us
  p.i_log_level = X264_LOG_NONE;
  // Our pixels are full-range BT.601, as JPEG: say so in the stream.
  p.vui.b_fullrange = 1;
  p.vui.i_colorprim = 6;  // SMPTE 170M
  p.vui.i_transfer = 6;
  p.vui.i_colmatrix = 6;
  int64_t rate = bitrate_.load();
  setRate(p, rate);
  // The level is left to x264 (i_level_idc -1): the lowest that holds the
  // picture size, the frame rate and the VBV.
  H264Profile profile = profile_.load();
  if (x264_param_apply_profile(&p, profile == H264Profile::ConstrainedBaseline ? "baseline" : "high") < 0) return false;
  enc_ = x264_encoder_open(&p);
  if (!enc_) return false;
  w_ = w, h_ = h, applied_ = rate, openProfile_ = profile;
  paramSets_.clear();
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(enc_, &nals, &count) < 0) {
    close();
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
    size_t at = paramSets_.size();
    appendAnnexB(paramSets_, nals[i].p_payload, size_t(nals[i].i_payload));
    // x264 writes baseline as 42c0 and High without the constraint flags that
    // make it Constrained High: the SPS says what was negotiated. Bytes 5 and
    // 6 (after the start code and NAL header) are profile_idc and the flags;
    // profile_idc is never 0, so no emulation-prevention byte can sit here.
    if (nals[i].i_type == NAL_SPS && paramSets_.size() > at + 6) paramSets_[at + 6] = constraintFlags(profile);
  }
  return true;
}

void H264Encoder::close() {
  if (!enc_) return;
  // Frames still inside come out first, so their records precede the new size.
  while (x264_encoder_delayed_frames(enc_) > 0) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    if (x264_encoder_encode(enc_, &nals, &count, nullptr, &out) < 0) break;
    if (count > 0) emitNals(nals, count, &out);
  }
  x264_encoder_close(enc_);
  enc_ = nullptr;
  w_ = h_ = 0;
}

void H264Encoder::emitNals(void* nalsPtr, int count, const void* picOut) {
  auto* nals = static_cast<x264_nal_t*>(nalsPtr);
  auto* out = static_cast<const x264_picture_t*>(picOut);
  bool key = out->b_keyframe != 0;
  std::vector<uint8_t> payload;
  if (key) payload = paramSets_;
  // The units of one call lie back to back in one buffer, each behind its
  // 4-byte length.
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += size_t(nals[i].i_payload);
  appendAnnexB(payload, nals[0].p_payload, total);
  emit_(std::move(payload), key, w_, h_, uint64_t(reinterpret_cast<uintptr_t>(out->opaque)));
}

void H264Encoder::encode(const PixelBuffer& pb, uint64_t tag) {
  if (pb.format != PixelFormat::I420) return;
  int w = pb.width & ~1, h = pb.height & ~1;
  if (w < 2 || h < 2) return;
  if (enc_ && (w != w_ || h != h_ || profile_.load() != openProfile_)) close();
  if (!enc_) {
    if (!open(w, h)) {
      err("h264: cannot create encoder");
      return;
    }
    forceKey = true;
  }
  int64_t rate = bitrate_.load();
  if (rate != applied_) {
    x264_param_t p;
    x264_encoder_parameters(enc_, &p);
    setRate(p, rate);
    if (x264_encoder_reconfig(enc_, &p) == 0) applied_ = rate;
  }
  x264_picture_t pic;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_I420;
  pic.img.i_plane = 3;
  for (int i = 0; i < 3; ++i) {
    pic.img.plane[i] = const_cast<uint8_t*>(pb.plane[i]);
    pic.img.i_stride[i] = pb.stride[i];
  }
  pic.i_pts = pts_++;
  pic.i_type = forceKey.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;
  pic.opaque = reinterpret_cast<void*>(uintptr_t(tag));
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  int size = x264_encoder_encode(enc_, &nals, &count, &pic, &out);
  if (size > 0 && count > 0) emitNals(nals, count, &out);
}

}  // namespace lumaric
