#include "stream/wake.h"

#include <chrono>

#include <boost/asio/steady_timer.hpp>

namespace lumaric {
namespace {

struct ActivityTimer : std::enable_shared_from_this<ActivityTimer> {
  ActivityTimer(Helper& h) : helper(h), timer(h.queues().global()) {}
  void arm() {
    timer.expires_after(std::chrono::seconds(30));
    timer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      self->helper.os.power.declareUserActivity(kActivityName);
      self->arm();
    });
  }
  Helper& helper;
  boost::asio::steady_timer timer;
};

}  // namespace

void wakeDisplay(Helper& h, bool hold) {
  h.os.power.declareUserActivity(kActivityName);
  if (!hold || h.state.awakeAssertion != 0) return;
  h.state.awakeAssertion = h.os.power.preventDisplaySleep(kActivityName);
  auto timer = std::make_shared<ActivityTimer>(h);
  timer->arm();
  h.state.keepTimers.push_back(timer);
}

bool screenLocked(Helper& h) {
  auto info = h.os.power.sessionInfo();
  if (!info || !info->is_object()) return false;
  auto it = info->find("screenIsLocked");
  if (it == info->end() || !it->is_boolean()) return false;
  return it->get<bool>();
}

}  // namespace lumaric
