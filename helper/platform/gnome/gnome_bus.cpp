#include "platform/gnome/gnome_bus.h"

#include <condition_variable>

#include "platform/linux/session_bus.h"

namespace lumaric {
namespace {

struct Handler {
  std::function<void(GVariant*)> fn;
};

void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
  static_cast<Handler*>(data)->fn(params);
}

void freeHandler(gpointer data) { delete static_cast<Handler*>(data); }

}  // namespace

GnomeBus::GnomeBus() : conn_(sessionBus()) {
  ctx_ = g_main_context_new();
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(ctx_);
    // A flag, not g_main_loop_quit: a quit before the loop runs would be lost.
    while (!quit_) g_main_context_iteration(ctx_, TRUE);
    g_main_context_pop_thread_default(ctx_);
  });
}

GnomeBus::~GnomeBus() {
  quit_ = true;
  g_main_context_wakeup(ctx_);
  if (thread_.joinable()) thread_.join();
  // Handlers unsubscribed late are freed by their context's last run.
  while (g_main_context_iteration(ctx_, FALSE)) {
  }
  g_main_context_unref(ctx_);
}

Variant GnomeBus::call(const char* dest, const char* path, const char* iface, const char* method, GVariant* params,
                       const char* reply, std::string* error, int timeoutMs) {
  return callFds(dest, path, iface, method, params, reply, nullptr, error, timeoutMs);
}

Variant GnomeBus::callFds(const char* dest, const char* path, const char* iface, const char* method,
                          GVariant* params, const char* reply, GUnixFDList** fds, std::string* error,
                          int timeoutMs) {
  if (!conn_) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    if (error) *error = "no session bus";
    return Variant();
  }
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
      conn_, dest, path, iface, method, params, reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      timeoutMs, nullptr, fds, nullptr, &e);
  if (!r) {
    if (error) *error = e ? e->message : "the call failed";
    if (e) g_error_free(e);
    return Variant();
  }
  return Variant(r);
}

bool GnomeBus::hasOwner(const char* name) {
  Variant r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                   g_variant_new("(s)", name), "(b)", nullptr, 2000);
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r.get(), "(b)", &has);
  return has;
}

unsigned GnomeBus::subscribe(const char* sender, const char* iface, const char* member, const char* path,
                             std::function<void(GVariant*)> fn) {
  if (!conn_) return 0;
  // Handlers run in the context that is the thread default at
  // subscription: the bus thread's.
  unsigned id = 0;
  auto* h = new Handler{std::move(fn)};
  runOnBusThread([&] {
    id = g_dbus_connection_signal_subscribe(conn_, sender, iface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                            onSignal, h, freeHandler);
  });
  return id;
}

void GnomeBus::unsubscribe(unsigned id) {
  if (!conn_ || !id) return;
  g_dbus_connection_signal_unsubscribe(conn_, id);
  // A handler already dispatched runs to its end before this returns.
  if (std::this_thread::get_id() != thread_.get_id()) runOnBusThread([] {});
}

void GnomeBus::runOnBusThread(const std::function<void()>& fn) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return;
  }
  struct Call {
    const std::function<void()>* fn;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } c{&fn, {}, {}, false};
  g_main_context_invoke(
      ctx_,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->fn)();
        std::lock_guard g(c->mu);
        c->done = true;
        c->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &c);
  std::unique_lock g(c.mu);
  c.cv.wait(g, [&] { return c.done; });
}

}  // namespace lumaric
