#include "platform/linux/atspi_thread.h"

#include <cstring>

namespace lumaric::atspi {

int CallScope::leftMs() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  return left < 1 ? 1 : int(left);
}

bool CallScope::arm() const {
  if (expired()) return false;
  // The second value is the grace libatspi gives applications it has just
  // seen start; none here, every call keeps to the bound.
  atspi_set_timeout(leftMs(), leftMs());
  return true;
}

void CallScope::noteError(const GError* e) {
  if (!e) return;
  // libatspi reports a call that ran out of time as an IPC error whose message
  // is D-Bus's; the deadline having passed says the same when the text differs.
  const char* m = e->message ? e->message : "";
  if (expired() || strstr(m, "NoReply") || strstr(m, "Timeout") || strstr(m, "timed out") ||
      strstr(m, "did not receive a reply"))
    timedOut_ = true;
}

namespace {

struct Invocation {
  std::function<void()> fn;
};

gboolean runInvocation(gpointer data) {
  static_cast<Invocation*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void freeInvocation(gpointer data) { delete static_cast<Invocation*>(data); }

}  // namespace

std::shared_ptr<AtspiThread> AtspiThread::start() {
  std::shared_ptr<AtspiThread> t(new AtspiThread());
  t->ctx_ = g_main_context_new();
  t->loop_ = g_main_loop_new(t->ctx_, FALSE);
  auto started = std::make_shared<Waiter>();
  auto ok = std::make_shared<bool>(false);
  // The thread keeps its own references to the context and the loop: the
  // object may go while the thread still finishes (see the destructor).
  t->thread_ = std::thread([ctx = g_main_context_ref(t->ctx_), loop = g_main_loop_ref(t->loop_), started, ok] {
    g_main_context_push_thread_default(ctx);
    // atspi_init finds the bus (AT_SPI_BUS_ADDRESS, the root window's
    // AT_SPI_BUS property, else org.a11y.Bus on the session bus) and hooks
    // it to the default context; it is then moved to this thread's own.
    int rc = atspi_init();
    if (rc == 0 || rc == 1) {
      atspi_set_main_context(ctx);
      atspi_set_timeout(int(kCallBound.count()), int(kCallBound.count()));
    }
    {
      std::lock_guard<std::mutex> lock(started->mu);
      *ok = rc == 0 || rc == 1;
      started->done = true;
      started->cv.notify_all();
    }
    if (rc == 0 || rc == 1) g_main_loop_run(loop);
    g_main_context_pop_thread_default(ctx);
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  });
  std::unique_lock<std::mutex> lock(started->mu);
  bool finished = started->cv.wait_for(lock, kCallBound * 3, [&] { return started->done; });
  if (!finished) {
    // A bus that never answers: the thread stays blocked in atspi_init and
    // is left behind with its object; the process goes on without trees.
    lock.unlock();
    t->thread_.detach();
    new std::shared_ptr<AtspiThread>(t);
    return nullptr;
  }
  if (!*ok) return nullptr;
  return t;
}

AtspiThread::~AtspiThread() {
  if (thread_.joinable()) {
    GMainLoop* loop = loop_;
    invoke([loop] { g_main_loop_quit(loop); });
    // The last element may be released by a task on the thread itself.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(ctx_);
}

void AtspiThread::invoke(std::function<void()> fn) {
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(src, runInvocation, new Invocation{std::move(fn)}, freeInvocation);
  g_source_attach(src, ctx_);
  g_source_unref(src);
}

void AtspiThread::post(std::function<void()> fn) { invoke(std::move(fn)); }

bool AtspiThread::resting(int32_t pid) {
  std::lock_guard<std::mutex> lock(hungMu_);
  auto it = hung_.find(pid);
  if (it == hung_.end()) return false;
  if (Clock::now() < it->second) return true;
  hung_.erase(it);
  return false;
}

void AtspiThread::markHung(int32_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(hungMu_);
  hung_[pid] = Clock::now() + kHungPause;
}

}  // namespace lumaric::atspi
