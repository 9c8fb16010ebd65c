#include "platform/gnome/shell_windows.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/linux/app_identity.h"

namespace lumaric {
namespace {

constexpr const char* kPath = "/org/lumaric/Shell";
constexpr const char* kIface = "org.lumaric.Shell";
// MoveResize's "keep this coordinate".
constexpr int32_t kKeep = INT32_MIN;

Rect rectOf(const nlohmann::json& j) {
  if (!j.is_array() || j.size() != 4) return {};
  for (const auto& v : j)
    if (!v.is_number()) return {};
  return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

std::optional<std::string> nonEmpty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::vector<ShellWindow> parseShellWindows(const std::string& text) {
  std::vector<ShellWindow> out;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("number") || !e["number"].is_number_unsigned()) continue;
    ShellWindow w;
    w.number = e["number"].get<uint32_t>();
    if (e.contains("id") && e["id"].is_string()) w.id = std::strtoull(e["id"].get<std::string>().c_str(), nullptr, 10);
    if (e.contains("pid") && e["pid"].is_number_integer() && e["pid"].get<int64_t>() > 0) w.pid = e["pid"].get<int64_t>();
    auto str = [&](const char* k) { return e.contains(k) && e[k].is_string() ? e[k].get<std::string>() : ""; };
    auto flag = [&](const char* k) { return e.contains(k) && e[k].is_boolean() && e[k].get<bool>(); };
    w.title = str("title");
    w.appId = str("appId");
    // The shell names windows it cannot match to an application "window:N".
    if (w.appId.rfind("window:", 0) == 0) w.appId.clear();
    w.appName = str("appName");
    w.wmClass = str("wmClass");
    w.gtkAppId = str("gtkAppId");
    w.frame = rectOf(e.value("frame", nlohmann::json()));
    w.buffer = rectOf(e.value("buffer", nlohmann::json()));
    w.minimized = flag("minimized");
    w.shown = flag("shown");
    w.focused = flag("focused");
    w.clientDecorated = flag("clientDecorated");
    if (e.contains("layer") && e["layer"].is_number_integer()) w.layer = e["layer"].get<int64_t>();
    out.push_back(std::move(w));
  }
  return out;
}

WindowInfo windowInfoOf(const ShellWindow& w) {
  WindowInfo i;
  i.number = w.number;
  i.layer = w.layer < 0 ? int64_t(-2147483624) : w.layer;  // the desktop lies below everything
  i.bounds = w.frame;
  i.name = w.title;
  i.ownerPid = w.pid;
  i.onScreen = w.shown;
  // A desktop file id from the shell ("org.gnome.Nautilus.desktop") names the entry.
  std::string appId = w.appId;
  if (appId.size() > 8 && appId.compare(appId.size() - 8, 8, ".desktop") == 0) appId.resize(appId.size() - 8);
  AppIdentity app = identifyApp({nonEmpty(!w.gtkAppId.empty() ? w.gtkAppId : appId), std::nullopt,
                                 nonEmpty(w.wmClass),
                                 w.pid ? std::optional<int32_t>(int32_t(*w.pid)) : std::nullopt});
  i.ownerName = app.name ? app.name : nonEmpty(w.appName);
  return i;
}

bool ShellWindows::available() { return bus_.hasOwner(kShellBusName); }

std::optional<std::vector<ShellWindow>> ShellWindows::windows() {
  Variant r = bus_.call(kShellBusName, kPath, kIface, "GetWindows", nullptr, "(s)", nullptr, 2000);
  if (!r) return std::nullopt;
  const char* text = nullptr;
  g_variant_get(r.get(), "(&s)", &text);
  auto ws = parseShellWindows(text ? text : "");
  Point o = origin_ ? origin_() : Point{};
  for (auto& w : ws) {
    w.frame.x -= o.x, w.frame.y -= o.y;
    w.buffer.x -= o.x, w.buffer.y -= o.y;
  }
  return ws;
}

std::optional<ShellWindow> ShellWindows::window(uint32_t number) {
  if (auto ws = windows())
    for (auto& w : *ws)
      if (w.number == number) return w;
  return std::nullopt;
}

std::optional<std::vector<WindowInfo>> ShellWindows::windowList(uint32_t options, uint32_t relativeTo) {
  auto ws = windows();
  if (!ws) return std::nullopt;
  std::vector<WindowInfo> out, desktop;
  for (const auto& w : *ws) {
    if ((options & windowlist::kIncludingWindow) && w.number != relativeTo) continue;
    if ((options & windowlist::kOnScreenOnly) && !w.shown) continue;
    if (w.layer < 0) {
      if (!(options & windowlist::kExcludeDesktopElements)) desktop.push_back(windowInfoOf(w));
      continue;
    }
    out.push_back(windowInfoOf(w));
  }
  out.insert(out.end(), desktop.begin(), desktop.end());
  return out;
}

bool ShellWindows::raiseWindow(uint32_t number) {
  Variant r = bus_.call(kShellBusName, kPath, kIface, "Activate", g_variant_new("(u)", number), "(b)", nullptr, 2000);
  gboolean done = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &done);
  return done;
}

bool ShellWindows::setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) {
  Point o = origin_ ? origin_() : Point{};
  int32_t x = origin ? int32_t(std::lround(origin->x + o.x)) : kKeep;
  int32_t y = origin ? int32_t(std::lround(origin->y + o.y)) : kKeep;
  int32_t w = size ? int32_t(std::lround(size->width)) : 0, h = size ? int32_t(std::lround(size->height)) : 0;
  if (size && (w <= 0 || h <= 0)) return false;
  Variant r = bus_.call(kShellBusName, kPath, kIface, "MoveResize", g_variant_new("(uiiii)", number, x, y, w, h), "(b)",
                        nullptr, 2000);
  gboolean done = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &done);
  return done;
}

std::optional<Point> ShellWindows::pointer() {
  Variant r = bus_.call(kShellBusName, kPath, kIface, "GetPointer", nullptr, "(ii)", nullptr, 1000);
  if (!r) return std::nullopt;
  int32_t x = 0, y = 0;
  g_variant_get(r.get(), "(ii)", &x, &y);
  Point o = origin_ ? origin_() : Point{};
  return Point{x - o.x, y - o.y};
}

bool ShellWindows::syncPointer(Point p) {
  Point o = origin_ ? origin_() : Point{};
  Variant r = bus_.call(kShellBusName, kPath, kIface, "SyncPointer",
                        g_variant_new("(ii)", int32_t(std::lround(p.x + o.x)), int32_t(std::lround(p.y + o.y))), "(b)",
                        nullptr, 2000);
  gboolean done = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &done);
  return done;
}

std::optional<Rect> ShellWindows::accessibleArea(int32_t pid, Size size, const std::string& title) {
  auto ws = windows();
  if (!ws) return std::nullopt;
  std::optional<Rect> best;
  auto near = [&](const Rect& r) {
    return std::abs(r.width - size.width) <= 2 && std::abs(r.height - size.height) <= 2;
  };
  for (const auto& w : *ws) {
    if (w.pid != pid || !w.shown) continue;
    const Rect* r = near(w.buffer) ? &w.buffer : near(w.frame) ? &w.frame : nullptr;
    if (!r) continue;
    if (w.title == title) return Rect{r->x, r->y, size.width, size.height};
    if (!best) best = Rect{r->x, r->y, size.width, size.height};
  }
  return best;
}

}  // namespace lumaric
