#pragma once
// One running screen copy on its own Wayland connection and thread. Each
// copy after the first is asked with copy_with_damage: the compositor answers
// only once something on the output changed, with the damaged rectangles,
// so a still screen costs no wake-ups; only the damaged parts are converted
// again (FrameConverter). A new configuration asks one plain copy at once.
// Window targets follow their frame through sway's IPC (window events and a
// fresh read after each copy).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/capture_support.h"
#include "platform/frame_converter.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wlroots/wlroots_displays.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct wl_buffer;
struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

namespace lumaric {

// The damage of a copy of part of an output (`region`, output-local points,
// copied into a bufW x bufH buffer) in the buffer's pixels. Compositors
// differ in what they tell: wlroots gives output coordinates, others the
// region's own. Both readings are kept, each clipped to the buffer, so no
// change is ever missed (a wrong reading only converts a little more).
std::vector<PixelRect> regionDamage(const std::vector<PixelRect>& told, const PixelRect& region, int bufW, int bufH);

class ScreencopyStream : public CaptureStream {
 public:
  // Throws CaptureError when the target cannot be captured.
  ScreencopyStream(WlrootsDisplays& displays, SwayWindows* windows, const ContentFilter& filter,
                   const CaptureConfig& cfg, CaptureSink* sink);
  ~ScreencopyStream() override;
  void updateConfiguration(const CaptureConfig& cfg, std::function<void(std::optional<std::string>)> done) override;

  // Listener glue (public for the C callbacks).
  void onGlobal(uint32_t name, const char* interface, uint32_t version);
  void onGlobalRemove(uint32_t name);
  void onBuffer(uint32_t format, uint32_t w, uint32_t h, uint32_t stride);
  void onBufferDone();
  void onFlags(uint32_t flags);
  void onDamage(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  void onReady();
  void onFailed();

 private:
  using Clock = std::chrono::steady_clock;
  using Done = std::function<void(std::optional<std::string>)>;
  // Where to copy from: an output, and the part of it (output-local points).
  struct Source {
    PlacedOutput output;
    Rect region;  // output-local points
    bool whole = true;
  };

  void loop();
  void applyPending();
  // Reads the target's place afresh; false when it is gone (stopReason_ set)
  // or not shown (nothing to copy now).
  bool locate();
  void request();
  void cancelFrame();
  bool ensureBuffer(uint32_t format, int w, int h, int stride);
  void deliver();
  bool readWindowEvents();  // false once the window was closed

  WlrootsDisplays& displays_;
  SwayWindows* windows_;
  const ContentFilter filter_;
  CaptureSink* const sink_;
  CaptureConfig cfg_;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_screencopy_manager_v1* manager_ = nullptr;
  uint32_t managerVersion_ = 0;
  wl_output* output_ = nullptr;
  uint32_t outputName_ = 0;

  std::optional<Source> source_;
  Clock::time_point located_{};
  bool windowStale_ = true;
  int eventsFd_ = -1;  // sway IPC subscription to window events
  std::string eventsBuf_;

  // The frame in flight and what the compositor said of it.
  zwlr_screencopy_frame_v1* frame_ = nullptr;
  bool frameWithDamage_ = false;
  std::optional<Source> frameSource_;
  PixelRect frameRegion_;  // the part of the output asked for (points), when not whole
  uint64_t frameTag_ = 0;
  struct BufferInfo {
    uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
  };
  std::vector<BufferInfo> offered_;
  bool yInvert_ = false;
  std::vector<PixelRect> damage_;
  bool frameReady_ = false, frameFailed_ = false;

  // Shared memory the compositor copies into.
  wl_buffer* buffer_ = nullptr;
  uint8_t* shmAddr_ = nullptr;
  size_t shmSize_ = 0;
  BufferInfo bufferInfo_;
  std::vector<uint8_t> flipped_;

  bool force_ = true;  // the next copy must give a frame, damage or not
  Clock::time_point lastCopy_{};
  int reportedW_ = 0, reportedH_ = 0;  // source size in points last told to the sink
  FrameConverter converter_;
  bool converterValid_ = false;
  FramePool pool_;
  std::string stopReason_;

  PendingConfigurations pending_;
  int wakeFd_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace lumaric
