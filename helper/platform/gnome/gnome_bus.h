#pragma once
// The session bus as the GNOME backend uses it: blocking calls from any
// thread, and signal handlers run on a thread of the backend's own (so a
// handler may block on a call of its own, and nothing waits for a main loop
// of the helper's).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumaric {

// mutter's screen-cast interfaces, which the capture and the remote-desktop
// session both speak.
inline constexpr const char* kSc = "org.gnome.Mutter.ScreenCast";
inline constexpr const char* kScSession = "org.gnome.Mutter.ScreenCast.Session";

// An owned GVariant reference (floating references are sunk).
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr, unref) {}
  GVariant* get() const { return v_.get(); }
  explicit operator bool() const { return v_ != nullptr; }
  // Child `i` of a tuple.
  Variant child(size_t i) const { return Variant(g_variant_get_child_value(v_.get(), i)); }

 private:
  static void unref(GVariant* v) {
    if (v) g_variant_unref(v);
  }
  std::shared_ptr<GVariant> v_;
};

class GnomeBus {
 public:
  // Opens nothing of its own: the process's session bus (linux/session_bus.h).
  GnomeBus();
  ~GnomeBus();
  GnomeBus(const GnomeBus&) = delete;
  GnomeBus& operator=(const GnomeBus&) = delete;

  bool ok() const { return conn_ != nullptr; }
  // False once the bus has gone (its daemon ended).
  bool connected() const { return conn_ && !g_dbus_connection_is_closed(conn_); }
  // A method call; nothing on error (its message in `error`). `reply` is the
  // expected reply type ("(o)"), or null for any.
  Variant call(const char* dest, const char* path, const char* iface, const char* method, GVariant* params,
               const char* reply, std::string* error = nullptr, int timeoutMs = 5000);
  // The same, with the descriptors of the reply handed over in `fds`.
  Variant callFds(const char* dest, const char* path, const char* iface, const char* method, GVariant* params,
                  const char* reply, GUnixFDList** fds, std::string* error = nullptr, int timeoutMs = 5000);
  // Whether a process owns the bus name now.
  bool hasOwner(const char* name);
  // Calls `fn` with the signal's parameters, on the bus thread, for each
  // signal matching `iface`, `member` and `path` (null: any). Returns the
  // subscription's id, for unsubscribe.
  unsigned subscribe(const char* sender, const char* iface, const char* member, const char* path,
                     std::function<void(GVariant*)> fn);
  // After it returns, the handler is not called again (one running on the
  // bus thread has ended), unless called from the bus thread itself.
  void unsubscribe(unsigned id);
  // Runs `fn` on the bus thread and waits for it.
  void runOnBusThread(const std::function<void()>& fn);

 private:
  GDBusConnection* conn_ = nullptr;
  GMainContext* ctx_ = nullptr;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace lumaric
