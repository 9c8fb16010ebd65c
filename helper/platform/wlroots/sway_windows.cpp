#include "platform/wlroots/sway_windows.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/app_identity.h"

namespace lumaric {
namespace {

using nlohmann::json;

std::optional<std::string> str(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> integer(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

Rect rectOf(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_object()) return {};
  auto num = [&](const char* k) { return double(integer(*it, k).value_or(0)); };
  return {num("x"), num("y"), num("width"), num("height")};
}

bool isView(const json& n) {
  auto type = str(n, "type").value_or("");
  if (type != "con" && type != "floating_con") return false;
  bool noKids =
      (!n.contains("nodes") || n["nodes"].empty()) && (!n.contains("floating_nodes") || n["floating_nodes"].empty());
  return noKids && (n.contains("app_id") || n.contains("window_properties") || n.contains("pid"));
}

// The children of `n` in focus order (most recent first), from `key`.
std::vector<const json*> byFocus(const json& n, const char* key) {
  std::vector<const json*> kids;
  auto it = n.find(key);
  if (it == n.end() || !it->is_array()) return kids;
  for (const auto& k : *it) kids.push_back(&k);
  std::vector<int64_t> focus;
  if (auto f = n.find("focus"); f != n.end() && f->is_array())
    for (const auto& id : *f)
      if (id.is_number_integer()) focus.push_back(id.get<int64_t>());
  auto rank = [&](const json* k) {
    auto id = integer(*k, "id").value_or(-1);
    auto pos = std::find(focus.begin(), focus.end(), id);
    return pos == focus.end() ? focus.size() : size_t(pos - focus.begin());
  };
  std::stable_sort(kids.begin(), kids.end(), [&](const json* a, const json* b) { return rank(a) < rank(b); });
  return kids;
}

SwayView viewOf(const json& n, bool floating) {
  SwayView v;
  v.id = integer(n, "id").value_or(0);
  v.pid = integer(n, "pid");
  if (v.pid && *v.pid <= 0) v.pid.reset();
  v.appId = str(n, "app_id");
  if (auto wp = n.find("window_properties"); wp != n.end() && wp->is_object()) {
    v.wmClass = str(*wp, "class");
    v.wmInstance = str(*wp, "instance");
  }
  v.title = str(n, "name");
  // sway's rect leaves the title bar out (it lies above); the frame holds it.
  Rect r = rectOf(n, "rect"), inner = rectOf(n, "window_rect");
  double title = rectOf(n, "deco_rect").height;
  v.content = {r.x + inner.x, r.y + inner.y, inner.width, inner.height};
  v.frame = {r.x, r.y - title, r.width, r.height + title};
  v.visible = n.value("visible", false);
  v.floating = floating;
  v.focused = n.value("focused", false);
  v.fullscreen = integer(n, "fullscreen_mode").value_or(0) != 0;
  return v;
}

// Views under `n`, front to back: floating ones top down (they stack in list
// order, the last on top) above the tiled ones in focus order.
void collect(const json& n, bool floating, std::vector<SwayView>& out) {
  if (isView(n)) {
    out.push_back(viewOf(n, floating));
    return;
  }
  if (auto fl = n.find("floating_nodes"); fl != n.end() && fl->is_array())
    for (auto it = fl->rbegin(); it != fl->rend(); ++it) collect(*it, true, out);
  for (const json* k : byFocus(n, "nodes")) collect(*k, floating, out);
}

}  // namespace

std::vector<SwayView> swayViews(const json& tree) {
  std::vector<SwayView> shown, hidden, scratch;
  for (const json* output : byFocus(tree, "nodes")) {
    bool isScratch = str(*output, "name") == "__i3";
    for (const json* ws : byFocus(*output, "nodes")) {
      std::vector<SwayView> views;
      collect(*ws, false, views);
      // A fullscreen view covers the rest of its workspace.
      std::stable_partition(views.begin(), views.end(), [](const SwayView& v) { return v.fullscreen; });
      for (auto& v : views) {
        auto& to = isScratch ? scratch : v.visible ? shown : hidden;
        to.push_back(std::move(v));
      }
    }
  }
  for (auto* group : {&hidden, &scratch})
    for (auto& v : *group) shown.push_back(std::move(v));
  return shown;
}

WindowInfo windowInfoOf(const SwayView& v) {
  WindowInfo w;
  w.number = v.id;
  w.layer = 0;
  w.bounds = v.frame;
  w.name = v.title.value_or("");
  w.ownerPid = v.pid;
  w.onScreen = v.visible;
  AppIdentity app =
      identifyApp({v.appId, v.wmInstance, v.wmClass, v.pid ? std::optional<int32_t>(int32_t(*v.pid)) : std::nullopt});
  w.ownerName = app.name;
  return w;
}

std::optional<std::vector<SwayView>> SwayWindows::views() {
  auto tree = ipc_.request(swaymsg::kGetTree);
  if (!tree || !tree->is_object()) return std::nullopt;
  std::vector<SwayView> views = swayViews(*tree);
  Point o = origin_ ? origin_() : Point{};
  for (auto& v : views) {
    v.frame.x -= o.x, v.frame.y -= o.y;
    v.content.x -= o.x, v.content.y -= o.y;
  }
  return views;
}

std::optional<std::vector<WindowInfo>> SwayWindows::windowList(uint32_t options, uint32_t relativeTo) {
  auto vs = views();
  if (!vs) return std::nullopt;
  std::vector<WindowInfo> out;
  for (const auto& v : *vs) {
    if ((options & windowlist::kIncludingWindow) && v.id != int64_t(relativeTo)) continue;
    if ((options & windowlist::kOnScreenOnly) && !v.visible) continue;
    out.push_back(windowInfoOf(v));
  }
  return out;
}

std::optional<Rect> SwayWindows::clientArea(int32_t pid, Size size, const std::string& title) {
  auto vs = views();
  if (!vs) return std::nullopt;
  std::optional<Rect> best;
  for (const auto& v : *vs) {
    if (v.pid != pid || !v.visible) continue;
    if (std::abs(v.content.width - size.width) > 2 || std::abs(v.content.height - size.height) > 2) continue;
    if (v.title == title) return v.content;
    if (!best) best = v.content;
  }
  return best;
}

bool SwayWindows::raiseWindow(uint32_t number) { return ipc_.command("[con_id=" + std::to_string(number) + "] focus"); }

bool SwayWindows::setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) {
  auto vs = views();
  if (!vs) return false;
  auto v = std::find_if(vs->begin(), vs->end(), [&](const SwayView& w) { return w.id == int64_t(number); });
  if (v == vs->end() || !v->floating) return false;
  std::string cmd = "[con_id=" + std::to_string(number) + "] ";
  std::vector<std::string> parts;
  // sway places and sizes a floating container title bar included: the
  // frame the list reports.
  Point o = origin_ ? origin_() : Point{};
  // sway resizes a floating container about its centre: the corner stays put
  // only when it is given again.
  if (size && !origin) origin = v->frame.origin();
  if (size)
    parts.push_back("resize set width " + std::to_string(std::lround(size->width)) + " px height " +
                    std::to_string(std::lround(size->height)) + " px");
  if (origin)
    parts.push_back("move absolute position " + std::to_string(std::lround(origin->x + o.x)) + " px " +
                    std::to_string(std::lround(origin->y + o.y)) + " px");
  if (parts.empty()) return true;
  for (size_t i = 0; i < parts.size(); ++i) cmd += (i ? ", " : "") + parts[i];
  return ipc_.command(cmd);
}

}  // namespace lumaric
