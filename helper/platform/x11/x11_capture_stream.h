#pragma once
// One running capture on its own X connection and thread. The thread sleeps
// in poll until the X server reports damage (XDamage notify events) or a new
// configuration comes; then it grabs the display's root area or the window's
// composite pixmap with MIT-SHM, at most one grab a frame interval, and
// converts again only the damaged parts (FrameConverter). Without XDamage it
// grabs every interval. A window's picture also shows its client's popups
// (override-redirect windows: menus, tooltips, combo box lists) and its
// dialogs (windows transient for one of the client's) where they overlap
// it, composited in stacking order.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "platform/capture.h"
#include "platform/capture_support.h"
#include "platform/frame_converter.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

class X11CaptureStream : public CaptureStream {
 public:
  // Throws CaptureError when the target cannot be captured.
  X11CaptureStream(X11Connection& layout, const ContentFilter& filter, const CaptureConfig& cfg, CaptureSink* sink);
  ~X11CaptureStream() override;
  void updateConfiguration(const CaptureConfig& cfg, std::function<void(std::optional<std::string>)> done) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Image {  // 32-bit BGRX rows of a grab
    const uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;
  };

  void setUpWindow();
  void loop();
  bool drainEvents();  // false once the capture must stop (stopReason_ says why)
  void applyPending();
  void tick();
  // The damaged rectangles of the drawable since the last call (nothing
  // when they cannot be read), re-arming the damage reports.
  std::optional<std::vector<PixelRect>> takeDamage();
  // Reads the source's size again after it changed and tells the sink of a
  // new one; true when it did.
  bool refreshSource();
  void refreshPixmap();
  bool grabDisplay(PixelBuffer& out, const std::vector<PixelRect>* damage);
  bool grabWindow(PixelBuffer& out, const std::vector<PixelRect>* damage);
  // Reads just the changed rectangles (grab pixels) of the grab `g` into
  // the picture the last grab left in shared memory; false when that does
  // not pay or fails (grab everything then).
  bool grabParts(const PixelRect& g, std::vector<PixelRect>& changed);
  std::optional<Image> getImage(xcb_drawable_t d, int x, int y, int w, int h);
  bool ensureShm(size_t size);
  // The client's popups and dialogs above the window, bottom to top, read
  // again after the root's children changed.
  void refreshPopups();
  // Draws them into `bgra` (the window's grab, its outer origin at
  // (originX, originY) on the root); false when there was none to draw.
  bool drawPopups(uint8_t* bgra, int stride, int w, int h, int originX, int originY);
  // Draws the pointer into the grab; returns the rectangle it covers.
  std::optional<PixelRect> drawCursor(uint8_t* bgra, int stride, int w, int h, int originX, int originY);
  // Converts the grab into `out`; `changed` in grab pixels, nullptr: all.
  void convertInto(const Image& img, PixelBuffer& out, const std::vector<PixelRect>* changed);

  X11Connection& layout_;
  const ContentFilter filter_;
  CaptureSink* const sink_;
  CaptureConfig cfg_;

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t damageEvent_ = 0;
  bool haveShm_ = false, haveDamage_ = false, haveXfixes_ = false;

  // Window target: the client window and the top-level window that holds it
  // (the window manager's frame), whose pixmap is read.
  xcb_window_t top_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  bool pixmapStale_ = true;
  int topW_ = 0, topH_ = 0;
  uint32_t damage_ = 0;

  // Display target: its area of the root window, read again after the root
  // changes size.
  Rect displayRoot_;
  bool layoutStale_ = true;

  int reportedW_ = 0, reportedH_ = 0;  // source size last seen by the sink

  // The client's popups and dialogs: their top-level windows (a dialog's
  // window manager frame), and the bits of an X resource id that name its client.
  std::vector<xcb_window_t> popups_;
  bool popupsStale_ = true;
  uint32_t clientMask_ = 0, clientBase_ = 0;

  bool damaged_ = true;  // the first tick always grabs
  bool force_ = true;
  Clock::time_point lastGrab_{};  // when the last grab was due
  uint32_t parts_ = 0;            // XFixes region the damage is moved into
  std::optional<PixelRect> lastCursor_;
  std::optional<PixelRect> fullGrab_;  // root area whose whole picture is in shared memory
  std::string stopReason_;

  // Shared memory the server writes grabs into.
  uint32_t shmSeg_ = 0;
  uint8_t* shmAddr_ = nullptr;
  size_t shmSize_ = 0;
  std::vector<uint8_t> plainImage_;  // without MIT-SHM
  std::vector<uint8_t> cursorCopy_;  // a window grab the pointer is drawn into
  FrameConverter converter_;         // the last picture, redone where damaged

  FramePool pool_;

  // Configurations not yet applied, each with its answer, in call order.
  PendingConfigurations pending_;
  int wakeFd_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace lumaric
