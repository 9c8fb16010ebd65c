#pragma once
// A repeating timer on an Asio executor: `fn` runs first after `first`, then
// every `period` on an absolute schedule (a late firing is not made up
// twice). `fn` returns false to stop. The timer lives while its owner holds
// it; once released it fires no more.
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace lumaric {

class RepeatTimer : public std::enable_shared_from_this<RepeatTimer> {
 public:
  using Clock = std::chrono::steady_clock;

  template <class Executor>
  static std::shared_ptr<RepeatTimer> start(Executor ex, Clock::duration first, Clock::duration period,
                                            std::function<bool()> fn) {
    auto t = std::shared_ptr<RepeatTimer>(new RepeatTimer(ex, Clock::now() + first, period, std::move(fn)));
    boost::asio::post(t->timer_.get_executor(), [weak = t->weak_from_this()] {
      if (auto self = weak.lock()) self->arm();
    });
    return t;
  }

 private:
  template <class Executor>
  RepeatTimer(Executor ex, Clock::time_point next, Clock::duration period, std::function<bool()> fn)
      : timer_(ex), next_(next), period_(period), fn_(std::move(fn)) {}

  void arm() {
    timer_.expires_at(next_);
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (!self || ec || !self->fn_()) return;
      self->next_ += self->period_;
      if (self->next_ < Clock::now()) self->next_ = Clock::now();
      self->arm();
    });
  }

  boost::asio::steady_timer timer_;
  Clock::time_point next_;
  Clock::duration period_;
  std::function<bool()> fn_;
};

}  // namespace lumaric
