// The "stream", "display" and "pattern" sessions: set-up in order, then the
// main thread goes to the main loop for good.
#include "stream/sessions.h"

#include <chrono>

#include "inspect/window_list.h"
#include "output.h"
#include "repeat_timer.h"
#include "stream/commands.h"
#include "stream/pattern.h"
#include "stream/streamer.h"
#include "stream/wake.h"

namespace lumaric {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Streamer> makeStreamer(Helper& h, int64_t fps) {
  return std::make_shared<Streamer>(StreamerEnv{h.queues(), h.os.capture, h.os.displays, h.os.input, {}, {},
                                                &h.os.system, h.os.caps.modeSwitching},
                                    fps);
}

// Runs `start` on the global queue; a failure ends the process with status 3.
void startAsync(Helper& h, std::function<void()> start) {
  boost::asio::post(h.queues().global(), [start = std::move(start)] {
    try {
      start();
    } catch (const std::exception& e) {
      err(std::string("start failed: ") + e.what());
      exitProcess(3);
    }
  });
}

// The window's frame from the window list, or nothing.
std::optional<Rect> listedFrame(Helper& h, uint32_t id) {
  auto list = h.os.windows.windowList(windowlist::kIncludingWindow, id);
  if (!list) return std::nullopt;
  for (const auto& e : *list)
    if (e.number == int64_t(id) && e.bounds) return e.bounds;
  return std::nullopt;
}

// Follows the streamed window's size every half second so the output size
// follows a resize.
void startWindowWatch(Helper& h, std::shared_ptr<Streamer> s, uint32_t id) {
  std::weak_ptr<Streamer> weak = s;
  h.state.windowWatch = RepeatTimer::start(h.queues().global().get_executor(), std::chrono::seconds(1),
                                        std::chrono::milliseconds(500), [&h, weak, id] {
                                          auto s = weak.lock();
                                          if (!s) return false;
                                          auto f = listedFrame(h, id);
                                          if (!f) return true;
                                          Rect old = s->windowFrame();
                                          if (f->width > 10 && (std::abs(f->width - old.width) > 1 ||
                                                                std::abs(f->height - old.height) > 1))
                                            s->windowResized(f->size(), f->origin());
                                          else if (f->origin() != old.origin())
                                            s->windowMoved(f->origin());
                                          return true;
                                        });
}

}  // namespace

int runWindowStream(Helper& h, uint32_t windowId, int64_t fps) {
  auto s = makeStreamer(h, fps);
  startAsync(h, [s, windowId] { s->startWindow(windowId); });
  wakeDisplay(h, true);
  // Hook: the window is looked up as the session's window target, the
  // termination handler is installed and the front application reported
  // here once window targeting, restore-on-termination and the front report
  // exist. Until then the pointer has no target and reads the window frame.
  auto pointer = std::make_shared<Pointer>([s] { return s->windowFrame(); });
  readInput({h.queues(), s, pointer, {}});
  // Hook: web accessibility of the target's process is enabled here.
  startWindowWatch(h, s, windowId);
  h.queues().runMain();
}

int runDisplayStream(Helper& h, std::optional<uint32_t> displayId, int64_t fps) {
  auto s = makeStreamer(h, fps);
  s->setQuality(0.55);
  wakeDisplay(h, true);
  // Hook: the front application is reported here (without a process id).
  startAsync(h, [s, displayId] { s->startDisplay(displayId); });
  auto pointer = std::make_shared<Pointer>([s] { return s->displayBounds(); });
  readInput({h.queues(), s, pointer, {}});
  h.queues().runMain();
}

int runPatternStream(Helper& h, int64_t fps) {
  auto s = makeStreamer(h, fps);
  s->setDisplayBounds({0, 0, kPatternWidth, kPatternHeight});
  auto counter = std::make_shared<int64_t>(0);
  std::weak_ptr<Streamer> weak = s;
  auto period = std::chrono::milliseconds(1000 / s->fps);
  h.state.keepTimers.push_back(RepeatTimer::start(h.queues().serial(), Clock::duration::zero(), period, [weak, counter] {
    auto s = weak.lock();
    if (!s) return false;
    if (auto pb = patternFrame(*counter)) {
      s->feed(std::move(pb));
      ++*counter;
    }
    return true;
  }));
  auto pointer = std::make_shared<Pointer>([] { return Rect{0, 0, kPatternWidth, kPatternHeight}; });
  readInput({h.queues(), s, pointer, {}});
  h.queues().runMain();
}

}  // namespace lumaric
