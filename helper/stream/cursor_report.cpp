#include "stream/cursor_report.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <boost/asio/post.hpp>

#include "output.h"

namespace lumaric {

using Clock = std::chrono::steady_clock;

CursorCadence::Duration CursorCadence::sampled(bool moved) {
  if (moved) {
    still_ = 0;
    slow_ = false;
  } else if (watched_ && ++still_ >= kStillSamples) {
    slow_ = true;
  }
  return slow_ ? kStillPeriod : kPeriod;
}

bool CursorCadence::woken() {
  still_ = 0;
  return std::exchange(slow_, false);
}

std::shared_ptr<CursorReport> CursorReport::start(Dispatch::Serial q, Displays& displays, Input& input,
                                                  std::function<std::optional<Rect>()> bounds) {
  auto r = std::shared_ptr<CursorReport>(new CursorReport(q, displays, input, std::move(bounds)));
  // The watch's calls take no strong reference: the report is never
  // destroyed on the watch's thread, inside its call.
  r->watch_ = input.watchPointer([slow = r->slow_, q, weak = r->weak_from_this()] {
    // Motion while sampling fast needs nothing: the next sample sees it.
    if (!slow->exchange(false)) return;
    boost::asio::post(q, [weak] {
      auto self = weak.lock();
      if (!self || !self->cadence_->woken()) return;
      self->timer_.cancel();  // the slow wait ends now
      self->arm(Clock::now());
    });
  });
  r->cadence_.emplace(r->watch_ != nullptr);
  boost::asio::post(q, [weak = r->weak_from_this()] {
    if (auto self = weak.lock()) self->arm(Clock::now());
  });
  return r;
}

CursorReport::CursorReport(Dispatch::Serial q, Displays& displays, Input& input,
                           std::function<std::optional<Rect>()> bounds)
    : q_(q), timer_(q), displays_(displays), input_(input), bounds_(std::move(bounds)) {}

void CursorReport::arm(Clock::time_point at) {
  next_ = at;
  timer_.expires_at(at);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (self && !ec) self->onTimer();
  });
}

void CursorReport::onTimer() {
  auto moved = sample();
  if (!moved) return;  // the session is gone
  auto wait = cadence_->sampled(*moved);
  slow_->store(cadence_->slow());
  // An absolute schedule while fast (a late firing is not made up twice).
  auto next = next_ + wait;
  if (next < Clock::now()) next = Clock::now();
  arm(next);
}

std::optional<bool> CursorReport::sample() {
  auto b = bounds_();
  if (!b) return std::nullopt;
  // The main display's height changes only with a mode switch: read it once
  // a second rather than at every sample.
  if (Clock::now() >= heightReadAt_) {
    mainHeight_ = displays_.bounds(displays_.mainDisplay()).height;
    heightReadAt_ = Clock::now() + std::chrono::seconds(1);
  }
  auto where = input_.mouseLocation();
  if (!where) return false;
  // The report works in the bottom-left-origin coordinates of the main
  // display (y up), the one place they are used.
  double H = mainHeight_;
  Point m{where->x, H - where->y};
  if (!(b->width > 0) || !(b->height > 0)) return false;
  double x = (m.x - b->minX()) / b->width;
  double y = (H - m.y - b->minY()) / b->height;
  if (!(std::fabs(x - lastX_) > 0.0005 || std::fabs(y - lastY_) > 0.0005)) return false;
  lastX_ = x, lastY_ = y;
  char line[96];
  int n = std::snprintf(line, sizeof line, "@cursor %.5f %.5f\n", x, y);
  if (n > 0 && size_t(n) < sizeof line) writeAll(STDERR_FILENO, line, size_t(n));
  return true;
}

}  // namespace lumaric
