#include "platform/gnome/remote_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace lumaric {
namespace {

constexpr const char* kRd = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRdSession = "org.gnome.Mutter.RemoteDesktop.Session";
// The first keys of a new session are lost unless a modifier press goes
// first and this long passes (found by trying on mutter 43).
constexpr auto kWarmUp = std::chrono::milliseconds(300);
constexpr uint32_t kShiftL = 42;  // evdev KEY_LEFTSHIFT
// Bounds of one clipboard read.
constexpr size_t kMaxRead = 64u << 20;
constexpr int kReadTimeoutMs = 2000;

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

RemoteSession::~RemoteSession() {
  std::lock_guard g(mu_);
  stopLocked();
}

bool RemoteSession::offered() { return bus_.hasOwner(kRd) && bus_.hasOwner(kSc); }

bool RemoteSession::open() {
  std::lock_guard g(mu_);
  if (!tried_) {
    tried_ = true;
    running_ = start();
    if (!running_) stopLocked();
  }
  return running_;
}

std::string RemoteSession::sessionId() {
  std::lock_guard g(mu_);
  return sessionId_;
}

bool RemoteSession::start() {
  std::string error;
  Variant r = bus_.call(kRd, "/org/gnome/Mutter/RemoteDesktop", kRd, "CreateSession", nullptr, "(o)", &error);
  if (!r) return false;
  const char* path = nullptr;
  g_variant_get(r.get(), "(&o)", &path);
  rdPath_ = path;
  Variant id = bus_.call(kRd, rdPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kRdSession, "SessionId"), "(v)");
  if (!id) return false;
  Variant idv = id.child(0);
  Variant ids(g_variant_get_variant(idv.get()));
  sessionId_ = g_variant_get_string(ids.get(), nullptr);
  // The handlers go first: enabling the clipboard tells its present owner at once.
  subTransfer_ = bus_.subscribe(nullptr, kRdSession, "SelectionTransfer", rdPath_.c_str(),
                                [this](GVariant* p) { onTransfer(p); });
  subOwner_ = bus_.subscribe(nullptr, kRdSession, "SelectionOwnerChanged", rdPath_.c_str(),
                             [this](GVariant* p) { onOwnerChanged(p); });
  subClosed_ = bus_.subscribe(nullptr, kRdSession, "Closed", rdPath_.c_str(), [this](GVariant*) {
    running_ = false;  // mutter ended the session (the shell restarted, the user stopped sharing)
  });
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "remote-desktop-session-id", g_variant_new_string(sessionId_.c_str()));
  Variant sc = bus_.call(kSc, "/org/gnome/Mutter/ScreenCast", kSc, "CreateSession", g_variant_new("(a{sv})", &b), "(o)");
  if (!sc) return false;
  g_variant_get(sc.get(), "(&o)", &path);
  scPath_ = path;
  for (const auto& m : displays_.monitors()) {
    GVariantBuilder p;
    g_variant_builder_init(&p, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&p, "{sv}", "cursor-mode", g_variant_new_uint32(0));
    Variant st = bus_.call(kSc, scPath_.c_str(), kScSession, "RecordMonitor",
                           g_variant_new("(sa{sv})", m.connector.c_str(), &p), "(o)");
    if (!st) continue;
    g_variant_get(st.get(), "(&o)", &path);
    streams_.push_back({path, m.bounds});
  }
  if (streams_.empty()) return false;
  if (!bus_.call(kRd, rdPath_.c_str(), kRdSession, "Start", nullptr, nullptr, &error)) return false;
  running_ = true;
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  bus_.call(kRd, rdPath_.c_str(), kRdSession, "EnableClipboard", g_variant_new("(a{sv})", &opts), nullptr);
  {
    std::lock_guard s(selMu_);
    selKnown_ = true;  // nobody owns it unless the owner was just told
  }
  notify("NotifyKeyboardKeycode", g_variant_new("(ub)", kShiftL, TRUE));
  notify("NotifyKeyboardKeycode", g_variant_new("(ub)", kShiftL, FALSE));
  std::this_thread::sleep_for(kWarmUp);
  return true;
}

void RemoteSession::stopLocked() {
  for (unsigned* s : {&subTransfer_, &subOwner_, &subClosed_}) {
    bus_.unsubscribe(*s);
    *s = 0;
  }
  if (!rdPath_.empty()) bus_.call(kRd, rdPath_.c_str(), kRdSession, "Stop", nullptr, nullptr, nullptr, 2000);
  else if (!scPath_.empty()) bus_.call(kSc, scPath_.c_str(), kScSession, "Stop", nullptr, nullptr, nullptr, 2000);
  rdPath_.clear();
  scPath_.clear();
  streams_.clear();
  running_ = false;
}

bool RemoteSession::notify(const char* method, GVariant* params) {
  return bool(bus_.call(kRd, rdPath_.c_str(), kRdSession, method, params, nullptr, nullptr, 2000));
}

bool RemoteSession::motion(Point global) {
  std::lock_guard g(mu_);
  if (!running_ || streams_.empty()) return false;
  // The stream of the monitor holding the point, else the nearest one.
  const Stream* best = &streams_.front();
  double bestDist = 1e18;
  for (const auto& s : streams_) {
    double dx = std::max({s.bounds.x - global.x, 0.0, global.x - s.bounds.maxX() + 1});
    double dy = std::max({s.bounds.y - global.y, 0.0, global.y - s.bounds.maxY() + 1});
    double d = dx * dx + dy * dy;
    if (d < bestDist) best = &s, bestDist = d;
  }
  double x = std::clamp(global.x - best->bounds.x, 0.0, std::max(best->bounds.width - 1, 0.0));
  double y = std::clamp(global.y - best->bounds.y, 0.0, std::max(best->bounds.height - 1, 0.0));
  return notify("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", best->path.c_str(), x, y));
}

bool RemoteSession::button(int32_t code, bool down) {
  std::lock_guard g(mu_);
  return running_ && notify("NotifyPointerButton", g_variant_new("(ib)", code, gboolean(down)));
}

bool RemoteSession::key(uint32_t keycode, bool down) {
  std::lock_guard g(mu_);
  return running_ && notify("NotifyKeyboardKeycode", g_variant_new("(ub)", keycode, gboolean(down)));
}

bool RemoteSession::axisSteps(uint32_t axis, int32_t steps) {
  std::lock_guard g(mu_);
  return running_ && notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", axis, steps));
}

void RemoteSession::onOwnerChanged(GVariant* params) {
  Variant opts(g_variant_get_child_value(params, 0));
  Selection s;
  gboolean ours = FALSE;
  g_variant_lookup(opts.get(), "session-is-owner", "b", &ours);
  s.ours = ours;
  GVariant* types = g_variant_lookup_value(opts.get(), "mime-types", G_VARIANT_TYPE("(as)"));
  if (!types) types = g_variant_lookup_value(opts.get(), "mime-types", G_VARIANT_TYPE("as"));
  if (types) {
    Variant t(types);
    Variant list = g_variant_is_of_type(t.get(), G_VARIANT_TYPE("(as)")) ? t.child(0) : t;
    for (size_t i = 0; i < g_variant_n_children(list.get()); ++i) {
      Variant e(g_variant_get_child_value(list.get(), i));
      s.types.push_back(g_variant_get_string(e.get(), nullptr));
    }
  }
  std::lock_guard g(selMu_);
  sel_ = std::move(s);
  selKnown_ = true;
}

void RemoteSession::onTransfer(GVariant* params) {
  const char* type = nullptr;
  uint32_t serial = 0;
  g_variant_get(params, "(&su)", &type, &serial);
  std::optional<std::string> data;
  {
    std::lock_guard g(selMu_);
    for (const auto& [t, d] : owned_)
      if (t == type) data = d;
    if (data) ++transfers_;
  }
  std::string path;
  {
    // rdPath_ changes only under mu_, which stopLocked holds while it waits
    // for this handler: read it without the lock.
    path = rdPath_;
  }
  if (!data) {
    bus_.call(kRd, path.c_str(), kRdSession, "SelectionWriteDone", g_variant_new("(ub)", serial, FALSE), nullptr);
    return;
  }
  GUnixFDList* fds = nullptr;
  Variant r = bus_.callFds(kRd, path.c_str(), kRdSession, "SelectionWrite", g_variant_new("(u)", serial), "(h)", &fds);
  bool ok = false;
  if (r && fds) {
    int32_t index = 0;
    g_variant_get(r.get(), "(h)", &index);
    int fd = g_unix_fd_list_get(fds, index, nullptr);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // mutter reads it at its own pace
      ok = writeAll(fd, *data);
      ::close(fd);
    }
  }
  if (fds) g_object_unref(fds);
  bus_.call(kRd, path.c_str(), kRdSession, "SelectionWriteDone", g_variant_new("(ub)", serial, gboolean(ok)), nullptr);
}

std::optional<RemoteSession::Selection> RemoteSession::selection() {
  if (!open()) return std::nullopt;
  std::lock_guard g(selMu_);
  if (!selKnown_) return std::nullopt;
  return sel_;
}

std::optional<std::string> RemoteSession::read(const std::string& type) {
  if (!open()) return std::nullopt;
  std::string path;
  {
    std::lock_guard g(mu_);
    path = rdPath_;
  }
  GUnixFDList* fds = nullptr;
  Variant r = bus_.callFds(kRd, path.c_str(), kRdSession, "SelectionRead", g_variant_new("(s)", type.c_str()), "(h)",
                           &fds);
  if (!r || !fds) {
    if (fds) g_object_unref(fds);
    return std::nullopt;
  }
  int32_t index = 0;
  g_variant_get(r.get(), "(h)", &index);
  int fd = g_unix_fd_list_get(fds, index, nullptr);
  g_object_unref(fds);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  bool ok = true;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, kReadTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    out.append(buf, size_t(got));
    if (out.size() > kMaxRead) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

bool RemoteSession::own(std::vector<std::pair<std::string, std::string>> data) {
  if (!open()) return false;
  std::vector<std::string> types;
  for (const auto& [t, d] : data)
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  {
    std::lock_guard g(selMu_);
    owned_ = std::move(data);
    transfers_ = 0;
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& t : types) g_variant_builder_add(&list, "s", t.c_str());
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&opts, "{sv}", "mime-types", g_variant_builder_end(&list));
  std::string path;
  {
    std::lock_guard g(mu_);
    path = rdPath_;
  }
  bool ok = bool(bus_.call(kRd, path.c_str(), kRdSession, "SetSelection", g_variant_new("(a{sv})", &opts), nullptr));
  if (ok) {
    std::lock_guard g(selMu_);
    sel_ = Selection{types, true};
  }
  return ok;
}

int RemoteSession::transfers() {
  std::lock_guard g(selMu_);
  return transfers_;
}

}  // namespace lumaric
