// The "stream", "display" and "pattern" sessions: set-up in order, then the
// main thread goes to the main loop for good.
#include "stream/sessions.h"

#include <chrono>

#include "input/focus_probe.h"
#include "input/phone_fit.h"
#include "input/text_injector.h"
#include "input/window_target.h"
#include "ax/ax_helpers.h"
#include "inspect/front_report.h"
#include "inspect/window_list.h"
#include "output.h"
#include "repeat_timer.h"
#include "stream/commands.h"
#include "stream/fit_commands.h"
#include "stream/pattern.h"
#include "stream/region_commands.h"
#include "stream/session_end.h"
#include "stream/streamer.h"
#include "wake.h"

namespace lumaric {
namespace {

using Clock = std::chrono::steady_clock;

// The session's text injector and its end steps; they live as long as the
// process (the session frames never return).
struct Session {
  std::shared_ptr<TextInjector> text;
  std::shared_ptr<SessionEnd> end;
};

Session makeSession(Helper& h) {
  if (!h.os.caps.inputInjection) err("input: this desktop takes no synthetic input; taps, keys and text are ignored");
  auto text = TextInjector::create(h.os, h.state.src.get(), h.queues());
  return {text, std::make_shared<SessionEnd>(h, text)};
}

// A session whose capture the desktop cannot make fails at start with this.
void requireCapture(bool can, const char* what) {
  if (!can) throw CaptureError(std::string(what) + " capture is not available on this desktop");
}

std::shared_ptr<Streamer> makeStreamer(Helper& h, const Session& session, int64_t fps) {
  // Told on a capture thread, which may hold the backend's locks: the end
  // steps (which post input and touch the pasteboard) run elsewhere.
  auto finish = [&h, end = session.end](const std::string& line, int status) {
    boost::asio::post(h.queues().global(), [end, line, status] { end->exit(status, line); });
  };
  return std::make_shared<Streamer>(StreamerEnv{h.queues(),
                                                h.os.capture,
                                                h.os.displays,
                                                h.os.input,
                                                {},
                                                std::move(finish),
                                                &h.os.system,
                                                h.os.caps.modeSwitching,
                                                h.os.caps.pointerLocation},
                                    fps);
}

PointerEnv pointerEnv(Helper& h, const Session& session) {
  ProbeStarter probe = [&h](int64_t id, std::function<Rect()> bounds, std::optional<int32_t> pid) {
    probeFocus(h, id, std::move(bounds), pid);
  };
  return {h.os, h.state.src.get(), session.text, std::move(probe)};
}

CommandContext commandContext(Helper& h, const Session& session, std::shared_ptr<Streamer> s,
                              std::shared_ptr<Pointer> pointer) {
  CommandContext ctx{h.queues(), std::move(s), std::move(pointer), {}};
  ctx.hooks.end = [end = session.end](int status) { end->exit(status); };
  // Read for the phone, never kept or logged here.
  ctx.hooks.clipboard = [&h] {
    std::string text;
    if (compactJson(clipboardAnswer(h.os.pasteboard.items()), text)) err(eventLine("clipboard", text));
  };
  return ctx;
}

// Runs `start` on the global queue; a failure ends the session with status 3.
void startAsync(Helper& h, const Session& session, std::function<void()> start) {
  boost::asio::post(h.queues().global(), [start = std::move(start), end = session.end] {
    try {
      start();
    } catch (const std::exception& e) {
      end->exit(3, std::string("start failed: ") + e.what());
    }
  });
}

// Follows the streamed window's frame every half second, so the output size
// follows a resize the capture did not report (see Streamer::onResize) and
// the pointer a move.
void startWindowWatch(Helper& h, std::shared_ptr<Streamer> s, std::shared_ptr<WindowTarget> target) {
  std::weak_ptr<Streamer> weak = s;
  h.state.windowWatch = RepeatTimer::start(h.queues().global().get_executor(), std::chrono::seconds(1),
                                           std::chrono::milliseconds(500), [weak, target] {
                                             auto s = weak.lock();
                                             if (!s) return false;
                                             target->refresh();
                                             s->followWindow(target->frame());
                                             return true;
                                           });
}

}  // namespace

int runWindowStream(Helper& h, uint32_t windowId, int64_t fps) {
  Session session = makeSession(h);
  auto s = makeStreamer(h, session, fps);
  startAsync(h, session, [s, windowId, can = h.os.caps.windowCapture] {
    requireCapture(can, "window");
    s->startWindow(windowId);
  });
  wakeDisplay(h, true);
  // The session's handle on the window; lives as long as the session (this
  // frame never returns). Nothing when the window server does not list it.
  std::shared_ptr<WindowTarget> target = WindowTarget::create(h.os, windowId);
  // The window's frame from before the first fit, put back by "unfit", at
  // the end of input and on SIGTERM; all three run on the main queue.
  auto fit = std::make_shared<PhoneFit>(h.os);
  h.state.fitting = fit;
  session.end->handleTermination([fit] { fit->restore(); }, false);
  reportFront(h, target ? std::optional(target->pid) : std::nullopt);
  std::shared_ptr<Pointer> pointer =
      target
          ? std::make_shared<Pointer>(pointerEnv(h, session), target)
          : std::make_shared<Pointer>(pointerEnv(h, session), std::function<Rect()>([s] { return s->windowFrame(); }));
  CommandContext ctx = commandContext(h, session, s, pointer);
  addFitHooks(ctx.hooks, fit, target, s);
  addRegionHooks(ctx.hooks, h, pointer, s, fit);
  readInput(std::move(ctx));
  if (target) {
    // Web accessibility first (a pause the first time), then the watch.
    boost::asio::post(h.queues().global(), [&h, s, target] {
      enableWebAX(h, target->pid);
      startWindowWatch(h, s, target);
    });
  }
  h.queues().runMain();
}

int runDisplayStream(Helper& h, std::optional<uint32_t> displayId, int64_t fps) {
  Session session = makeSession(h);
  auto s = makeStreamer(h, session, fps);
  s->setQuality(0.55);
  wakeDisplay(h, true);
  reportFront(h, std::nullopt);
  startAsync(h, session, [s, displayId, can = h.os.caps.displayCapture] {
    requireCapture(can, "display");
    s->startDisplay(displayId);
  });
  // SIGTERM keeps its default outcome; only the end steps run first.
  session.end->handleTermination({}, true);
  auto pointer =
      std::make_shared<Pointer>(pointerEnv(h, session), std::function<Rect()>([s] { return s->displayBounds(); }));
  CommandContext ctx = commandContext(h, session, s, pointer);
  addRegionHooks(ctx.hooks, h, pointer, s, nullptr);
  readInput(std::move(ctx));
  h.queues().runMain();
}

int runPatternStream(Helper& h, int64_t fps) {
  Session session = makeSession(h);
  auto s = makeStreamer(h, session, fps);
  s->setDisplayBounds({0, 0, kPatternWidth, kPatternHeight});
  auto counter = std::make_shared<int64_t>(0);
  std::weak_ptr<Streamer> weak = s;
  auto period = std::chrono::milliseconds(1000 / s->fps);
  h.state.keepTimers.push_back(
      RepeatTimer::start(h.queues().serial(), Clock::duration::zero(), period, [weak, counter] {
        auto s = weak.lock();
        if (!s) return false;
        if (auto pb = patternFrame(*counter)) {
          s->feed(std::move(pb));
          ++*counter;
        }
        return true;
      }));
  session.end->handleTermination({}, true);
  auto pointer = std::make_shared<Pointer>(pointerEnv(h, session), std::function<Rect()>([] {
                                             return Rect{0, 0, kPatternWidth, kPatternHeight};
                                           }));
  CommandContext ctx = commandContext(h, session, s, pointer);
  addRegionHooks(ctx.hooks, h, pointer, s, nullptr);
  readInput(std::move(ctx));
  h.queues().runMain();
}

}  // namespace lumaric
