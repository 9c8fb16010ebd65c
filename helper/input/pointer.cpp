#include "input/pointer.h"

#include <cmath>
#include <limits>

#include "input/held_input.h"
#include "input/key_tables.h"
#include "input/keys.h"
#include "platform/json_fields.h"

namespace lumaric {

namespace {
using nlohmann::json;

std::string str(const json& c, const char* key) { return jsonString(c, key).value_or(""); }
double num(const json& c, const char* key) { return jsonNumber(c, key).value_or(0); }

// "mods": the strings of the array; anything else in it, or a "mods" that is
// not an array, adds nothing.
std::vector<std::string> modNames(const json& c) {
  std::vector<std::string> mods;
  auto it = c.find("mods");
  if (it == c.end() || !it->is_array()) return mods;
  for (const auto& m : *it)
    if (m.is_string()) mods.push_back(m.get<std::string>());
  return mods;
}

int64_t clickCount(const json& c) {
  int64_t n = jsonInt(c, "count").value_or(1);
  return n < 1 ? 1 : n;
}
}  // namespace

Pointer::Pointer(PointerEnv env, std::shared_ptr<WindowTarget> window)
    : env_(std::move(env)), target_(std::move(window)) {
  if (target_) bounds_ = [t = target_] { return t->frame(); };
}

Pointer::Pointer(PointerEnv env, std::function<Rect()> bounds) : env_(std::move(env)), bounds_(std::move(bounds)) {}

Point Pointer::pt(const json& c, const char* kx, const char* ky) const {
  Rect r = bounds();
  return {r.minX() + num(c, kx) * r.width, r.minY() + num(c, ky) * r.height};
}

std::optional<int32_t> Pointer::wheelAmount(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::round(v);  // halves away from zero
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return int32_t(r < lo ? lo : r > hi ? hi : r);
}

void Pointer::mouse(EventType type, Point at, int button, int64_t clicks, uint64_t flags) {
  InputEvent ev;
  ev.type = type;
  ev.location = at;
  ev.button = button;
  ev.clickCount = clicks;
  ev.flags = flags;
  HeldInput::shared().post(env_.os.input, env_.src, ev);
}

void Pointer::handle(const json& c) {
  auto type = jsonString(c, "type");
  if (!type) return;
  std::vector<std::string> mods = modNames(c);
  // Text typed earlier is pasted before any other input.
  if (*type != "text" && env_.text) env_.text->flushNow();
  if (target_) prepare(*type, c);
  perform(*type, c, mods);
}

void Pointer::prepare(const std::string& t, const json& c) {
  std::string phase = str(c, "phase");
  WindowTarget& w = *target_;
  if (t == "tap" || t == "down" || (t == "button" && phase == "down")) {
    w.refresh();
    w.ensureFront(pt(c));
  } else if (t == "keyx" && phase == "down") {
    w.ensureFront(std::nullopt);
  } else if (t == "scroll") {
    int64_t now = env_.os.system.nowMs();
    if (!lastScrollRefresh_ || now - *lastScrollRefresh_ > kScrollRefreshMs) {
      w.refresh();
      lastScrollRefresh_ = now;
    }
    Point p = pt(c);
    if (w.top(p) != w.id) w.ensureFront(p);
  } else if (t == "drag") {
    w.refresh();
    w.ensureFront(pt(c, "x0", "y0"));
  } else if (t == "key" || t == "text") {
    w.ensureFront(std::nullopt);
  }
}

void Pointer::perform(const std::string& t, const json& c, const std::vector<std::string>& mods) {
  using E = EventType;
  const uint64_t f = flags(mods);
  namespace mb = mousebutton;
  if (t == "tap") {
    Point p = pt(c);
    bool right = str(c, "button") == "right";
    int64_t n = clickCount(c);
    int b = right ? mb::kRight : mb::kLeft;
    mouse(E::MouseMoved, p, mb::kLeft);
    mouse(right ? E::RightMouseDown : E::LeftMouseDown, p, b, n, f);
    env_.os.system.sleepMs(kTapHoldMs);
    mouse(right ? E::RightMouseUp : E::LeftMouseUp, p, b, n, f);
    if (!right) startProbe(c);
  } else if (t == "down") {
    down_ = true;
    Point p = pt(c);
    mouse(E::MouseMoved, p, mb::kLeft);
    mouse(E::LeftMouseDown, p, mb::kLeft);
  } else if (t == "move") {
    Point p = pt(c);
    if (down_ || held_.count("left"))
      mouse(E::LeftMouseDragged, p, mb::kLeft, 1, f);
    else if (held_.count("right"))
      mouse(E::RightMouseDragged, p, mb::kRight, 1, f);
    else if (held_.count("middle"))
      mouse(E::OtherMouseDragged, p, mb::kMiddle, 1, f);
    else
      mouse(E::MouseMoved, p, mb::kLeft, 1, f);
  } else if (t == "button") {
    Point p = pt(c);
    std::string name = jsonString(c, "button").value_or("left");
    bool pressed = str(c, "phase") == "down";
    int64_t n = clickCount(c);
    if (pressed)
      held_.insert(name);
    else
      held_.erase(name);
    if (name == "right")
      mouse(pressed ? E::RightMouseDown : E::RightMouseUp, p, mb::kRight, n, f);
    else if (name == "middle")
      mouse(pressed ? E::OtherMouseDown : E::OtherMouseUp, p, mb::kMiddle, n, f);
    else
      mouse(pressed ? E::LeftMouseDown : E::LeftMouseUp, p, mb::kLeft, n, f);
    if (!pressed && name == "left") startProbe(c);
  } else if (t == "up") {
    mouse(E::LeftMouseUp, pt(c), mb::kLeft);
    down_ = false;
  } else if (t == "drag") {
    Point a = pt(c, "x0", "y0"), b = pt(c, "x1", "y1");
    mouse(E::LeftMouseDown, a, mb::kLeft);
    for (int k = 1; k <= kDragSteps; ++k) {
      double s = double(k) / kDragSteps;
      mouse(E::LeftMouseDragged, {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s}, mb::kLeft);
      env_.os.system.sleepMs(kDragStepMs);
    }
    mouse(E::LeftMouseUp, b, mb::kLeft);
  } else if (t == "scroll") {
    Point p = pt(c);
    mouse(E::MouseMoved, p, mb::kLeft);
    double dx = num(c, "dx"), dy = num(c, "dy");
    if (jsonInt(c, "n") == 1) {
      Rect r = bounds();
      dx *= r.width;
      dy *= r.height;
    }
    auto wy = wheelAmount(dy), wx = wheelAmount(dx);
    if (!wy || !wx) return;  // not a number of pixels: no scroll event
    InputEvent ev;
    ev.type = E::ScrollWheel;
    ev.location = p;
    ev.scrollY = *wy;
    ev.scrollX = *wx;
    HeldInput::shared().post(env_.os.input, env_.src, ev);
  } else if (t == "key") {
    postKey(env_.os, env_.src, str(c, "key"), mods);
  } else if (t == "keyx") {
    postPhysKey(env_.os, env_.src, str(c, "code"), str(c, "key"), str(c, "phase") != "up", mods);
  } else if (t == "text") {
    if (env_.text) env_.text->add(str(c, "text"));
  }
}

void Pointer::startProbe(const json& c) {
  auto probe = jsonInt(c, "probe");
  if (!probe || !env_.probe) return;
  std::optional<int32_t> pid;
  if (target_) pid = target_->pid;
  env_.probe(*probe, bounds_, pid);
}

}  // namespace lumaric
