#pragma once
// The session's pointer and keyboard handler: turns the phone's gesture, key
// and text commands into input events placed in the streamed window's or
// display's rectangle, bringing the streamed window forward first where the
// command needs it.
//
// Thread: handle runs on the command reader thread only, one command at a
// time, so `down`, `held` and `lastScrollRefresh` need no lock. bounds() may
// be called from any thread (the focus probe's queue).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "input/input_commands.h"
#include "input/text_injector.h"
#include "input/window_target.h"
#include "platform/geometry.h"
#include "platform/platform.h"

namespace lumaric {

// Starts a focus probe: its number, the pointer's rectangle function and the
// streamed window's owner (none without a target). Returns at once.
using ProbeStarter = std::function<void(int64_t probe, std::function<Rect()> bounds, std::optional<int32_t> pid)>;

struct PointerEnv {
  Platform& os;
  EventSource* src;                    // the process's event source
  std::shared_ptr<TextInjector> text;  // the session's text injector; none: text is dropped
  ProbeStarter probe;                  // none: clicks with "probe" start nothing
};

class Pointer {
 public:
  // Bound to the streamed window: the rectangle is its current frame at each use.
  Pointer(PointerEnv env, std::shared_ptr<WindowTarget> window);
  // A rectangle read at each use (window frame, display bounds, the pattern's rectangle).
  Pointer(PointerEnv env, std::function<Rect()> bounds);

  // Global points the normalised positions of commands refer to, read anew.
  Rect bounds() const { return bounds_ ? bounds_() : Rect{}; }
  const std::shared_ptr<WindowTarget>& target() const { return target_; }
  bool hasTarget() const { return target_ != nullptr; }

  // One command that is not a stream control. Returns when its events are
  // posted (a focus probe goes on in the background).
  void handle(const InputCommand& command);

  // The point (minX + u * width, minY + v * height) of the fractions (u, v),
  // with a fresh bounds().
  Point pt(Point fractions) const;

  // Scroll amounts: the nearest integer, halves away from zero; amounts
  // beyond the signed 32-bit range are brought to its nearest bound; a
  // non-finite amount gives nothing (the scroll event is then not posted).
  static std::optional<int32_t> wheelAmount(double v);

  static constexpr int64_t kTapHoldMs = 20;  // between a tap's press and release
  static constexpr int kDragSteps = 10;
  static constexpr int64_t kDragStepMs = 12;         // after each drag step
  static constexpr int64_t kScrollRefreshMs = 1000;  // at most one frame refresh a second from scrolling

 private:
  void run(const cmd::Tap& c);
  void run(const cmd::Down& c);
  void run(const cmd::Move& c);
  void run(const cmd::Up& c);
  void run(const cmd::Button& c);
  void run(const cmd::Drag& c);
  void run(const cmd::Scroll& c);
  void run(const cmd::Key& c);
  void run(const cmd::KeyX& c);
  void run(const cmd::Text& c);
  void run(const cmd::Unrecognised&) {}
  // Window preparation, with a target only: a press brings the window
  // forward under the point, keys and text bring it forward as it is.
  void prepareClick(Point fractions);
  void bringForward();
  void mouse(MouseButton b, PointerPhase phase, Point at, int64_t clicks = 1, Modifiers mods = {});
  void startProbe(std::optional<int64_t> probe);

  PointerEnv env_;
  std::optional<int64_t> lastScrollRefresh_;  // virtual-clock ms; none is the distant past
  std::function<Rect()> bounds_;
  std::shared_ptr<WindowTarget> target_;
  bool down_ = false;           // a "down" pressed the left button and no "up" followed
  std::set<std::string> held_;  // buttons pressed by "button" commands
};

}  // namespace lumaric
