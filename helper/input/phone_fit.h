#pragma once
// Fitting the streamed window to a phone-like size: resize it (kept on its
// display, below a top margin), wait until its application has applied the
// size, and remember its frame from before the first fit, in memory and in a
// small file per window (with the window's owner process, see
// saved_frame.h), so that it can be put back later, also by a later helper
// process.
#include <cstdint>
#include <optional>
#include <string>

#include "input/saved_frame.h"
#include "input/window_target.h"
#include "platform/geometry.h"
#include "platform/platform.h"

namespace lumaric {

// The outcome of a fit: an error text, or the size reached in whole points.
struct FitResult {
  std::optional<std::string> error;
  int64_t w = 0, h = 0;
  bool ok() const { return !error; }
  // {"ok":true,"w":W,"h":H} or {"error":"..."}, compact.
  std::string json() const;
};

inline constexpr const char* kFitNoPermission = "Mac 还没授予「辅助功能」权限";
inline constexpr const char* kFitNotResizable = "这个窗口不能调整大小";

// One per process (a window session creates it); every method runs on the
// main queue, so no lock is needed. The window is driven through its
// accessibility element where the backend has accessibility trees, else
// through the window server by its number (WindowServer::setWindowFrame).
class PhoneFit {
 public:
  explicit PhoneFit(Platform& os) : os_(os) {}

  // Resizes the target's window to w x h points (each at least 1) and waits
  // for the size to settle (at most 2 x 30 polls of 60 ms). With `exact`
  // false, a window kept wider than asked is made taller to keep the asked
  // shape. Blocks for up to about 3.6 s.
  FitResult fit(WindowTarget& target, double w, double h, bool exact = false);

  // Puts the remembered window back (kept on the desktop, see
  // keepOnDisplays), deletes its saved file and forgets it. Nothing when
  // nothing is remembered.
  void restore();

  // The saved frame of the target's window from its file, or nothing; a
  // file whose owner is not the window's owner now (another window that had
  // the number before) is nothing too.
  std::optional<Rect> saved(const WindowTarget& target);
  // The file's location (its directory is created).
  std::string savedPath(uint32_t id);

  // With nothing remembered: remembers the saved frame of the target's
  // window when there is one and the window can be driven. Returns whether
  // something is remembered afterwards.
  bool adoptSaved(const WindowTarget& target);

  // The remembered frame from before the first fit; nothing when nothing is
  // remembered.
  std::optional<Rect> remembered() const;
  // The window number the memory and the saved file belong to (0 before the
  // first fit; kept after a restore).
  uint32_t rememberedId() const { return originalId_; }

 private:
  // The window as this backend drives it: its accessibility element, or its
  // number alone.
  struct Window {
    std::optional<AxElement> ax;
    uint32_t number = 0;
  };
  struct Original {
    Window window;
    Rect frame;
  };

  std::optional<Window> windowOf(const WindowTarget& target);
  std::optional<Rect> frame(const Window& window);
  WindowOwner ownerOf(const WindowTarget& target);
  void set(const Window& window, Point origin, Size size);
  Size settle(const Window& window, Size want, Size last);
  std::vector<Rect> displayBounds();

  Platform& os_;
  std::optional<Original> original_;
  uint32_t originalId_ = 0;
};

}  // namespace lumaric
