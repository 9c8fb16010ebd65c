#include "wake.h"

#include <chrono>

#include "repeat_timer.h"

namespace lumaric {

void wakeDisplay(Helper& h, bool hold) {
  h.os.power.declareUserActivity(kActivityName);
  if (!hold || h.state.awakeAssertion != 0) return;
  h.state.awakeAssertion = h.os.power.preventDisplaySleep(kActivityName);
  Power& power = h.os.power;
  h.state.keepTimers.push_back(RepeatTimer::start(h.queues().global().get_executor(), std::chrono::seconds(30),
                                                  std::chrono::seconds(30), [&power] {
                                                    power.declareUserActivity(kActivityName);
                                                    return true;
                                                  }));
}

bool screenLocked(Helper& h) {
  auto info = h.os.power.sessionInfo();
  if (!info || !info->is_object()) return false;
  auto it = info->find("screenIsLocked");
  if (it == info->end() || !it->is_boolean()) return false;
  return it->get<bool>();
}

}  // namespace lumaric
