#pragma once
// The one thread that talks to libatspi. libatspi and the GLib objects it
// hands out are not thread-safe, so every libatspi call of the process runs
// on this thread (its own GMainContext, which also dispatches the bus
// messages libatspi listens to); callers on any thread hand it work and wait
// for the answer within a bound.
#include <atspi/atspi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumaric::atspi {

// Every seam call returns within this bound: it is the caller's whole wait,
// queueing included. Each D-Bus call libatspi makes for it is given what is
// left of the bound as its own time-out.
inline constexpr std::chrono::milliseconds kCallBound{1000};
// An application that let a call run out is not asked again for this long:
// calls on it fail at once, so that a walk of a stopped application costs one
// bound and not one per node.
inline constexpr std::chrono::milliseconds kHungPause{3000};

using Clock = std::chrono::steady_clock;

// What a task may ask of the call it runs for: time left, and whether the
// application it talks to stopped answering.
class CallScope {
 public:
  explicit CallScope(Clock::time_point deadline) : deadline_(deadline) {}
  // Whether the bound has run out.
  bool expired() const { return Clock::now() >= deadline_; }
  // Milliseconds left (at least 1), set as libatspi's time-out before each
  // D-Bus call.
  int leftMs() const;
  // Sets libatspi's time-out to what is left; false when nothing is.
  bool arm() const;
  // Records that an error came back; a time-out marks the call as timed out.
  void noteError(const GError* e);
  // After a call that reports no error: one that came back only when the
  // bound had run out counts as timed out.
  void check() {
    if (expired()) timedOut_ = true;
  }
  bool timedOut() const { return timedOut_; }

 private:
  Clock::time_point deadline_;
  bool timedOut_ = false;
};

class AtspiThread : public std::enable_shared_from_this<AtspiThread> {
 public:
  // Starts the thread and connects libatspi to the accessibility bus there;
  // nullptr when the connection fails within the bound.
  static std::shared_ptr<AtspiThread> start();
  ~AtspiThread();

  // Runs `task` on the thread and returns its result; nothing when it did not
  // finish within kCallBound (it then still runs to its end on the thread,
  // bounded by libatspi's own time-out, but nobody waits for it), or when the
  // application `pid` (0: none in particular) is resting after a time-out.
  template <class R>
  std::optional<R> run(int32_t pid, std::function<R(CallScope&)> task);

  // Runs `fn` on the thread later (releasing objects); never waits.
  void post(std::function<void()> fn);

 private:
  AtspiThread() = default;
  struct Waiter;
  // Queues `fn` on the thread's context.
  void invoke(std::function<void()> fn);
  bool resting(int32_t pid);
  void markHung(int32_t pid);
  void loop(std::shared_ptr<Waiter> started);

  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex hungMu_;
  std::map<int32_t, Clock::time_point> hung_;  // pid -> when it may be asked again
};

struct AtspiThread::Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool started = false;  // the task has begun talking to the application
};

template <class R>
std::optional<R> AtspiThread::run(int32_t pid, std::function<R(CallScope&)> task) {
  if (pid > 0 && resting(pid)) return std::nullopt;
  auto deadline = Clock::now() + kCallBound;
  auto waiter = std::make_shared<Waiter>();
  auto result = std::make_shared<std::optional<R>>();
  auto self = shared_from_this();
  invoke([self, pid, deadline, waiter, result, task = std::move(task)] {
    CallScope scope(deadline);
    // A call queued behind one that found `pid` stopped is not sent to it:
    // the application would still act on it once it runs again.
    if (!scope.expired() && !(pid > 0 && self->resting(pid))) {
      {
        std::lock_guard<std::mutex> lock(waiter->mu);
        waiter->started = true;
      }
      R r = task(scope);
      if (scope.timedOut()) self->markHung(pid);
      std::lock_guard<std::mutex> lock(waiter->mu);
      if (!scope.timedOut()) *result = std::move(r);
    }
    std::lock_guard<std::mutex> lock(waiter->mu);
    waiter->done = true;
    waiter->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(waiter->mu);
  if (!waiter->cv.wait_until(lock, deadline, [&] { return waiter->done; })) {
    // Blamed on `pid` only when its task was running (not waiting behind
    // another application's call), and before this caller returns, so that
    // the next call on it is refused at once.
    if (waiter->started) markHung(pid);
    return std::nullopt;
  }
  return std::move(*result);
}

}  // namespace lumaric::atspi
