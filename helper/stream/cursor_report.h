#pragma once
// The cursor report of display sessions: "@cursor x y" lines with the pointer
// as fractions of the captured display, written when it moved. The pointer is
// sampled every 16 ms while it moves; once it has been still for a while and
// the backend can tell of motion (Input::watchPointer), samples drop to the
// slow cadence that still catches warps by other programs, and the next
// motion report brings the fast cadence back at once.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>

#include "dispatch.h"
#include "platform/displays.h"
#include "platform/input.h"

namespace lumaric {

// When the next sample is due, from what the last one saw.
class CursorCadence {
 public:
  using Duration = std::chrono::steady_clock::duration;
  static constexpr Duration kPeriod = std::chrono::milliseconds(16);
  static constexpr Duration kStillPeriod = std::chrono::milliseconds(100);  // warps come without a report
  static constexpr int kStillSamples = 8;                                   // still samples before slowing down

  explicit CursorCadence(bool watched) : watched_(watched) {}
  // After a sample: the wait before the next one.
  Duration sampled(bool moved);
  // A motion report: true when the slow cadence was in force (sample now).
  bool woken();
  bool slow() const { return slow_; }

 private:
  const bool watched_;
  int still_ = 0;
  bool slow_ = false;
};

class CursorReport : public std::enable_shared_from_this<CursorReport> {
 public:
  // `bounds` gives the captured display's bounds, nothing once the session is gone.
  static std::shared_ptr<CursorReport> start(Dispatch::Serial q, Displays& displays, Input& input,
                                             std::function<std::optional<Rect>()> bounds);

 private:
  CursorReport(Dispatch::Serial q, Displays& displays, Input& input, std::function<std::optional<Rect>()> bounds);
  void arm(std::chrono::steady_clock::time_point at);
  void onTimer();
  // One sample; whether the pointer moved; nothing once the session is gone.
  std::optional<bool> sample();

  Dispatch::Serial q_;
  boost::asio::steady_timer timer_;
  Displays& displays_;
  Input& input_;
  std::function<std::optional<Rect>()> bounds_;
  std::shared_ptr<void> watch_;
  std::optional<CursorCadence> cadence_;
  // The slow cadence is in force; read by the watch's thread.
  std::shared_ptr<std::atomic<bool>> slow_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point next_;
  double lastX_ = -1, lastY_ = -1;
  double mainHeight_ = 0;
  std::chrono::steady_clock::time_point heightReadAt_;
};

}  // namespace lumaric
