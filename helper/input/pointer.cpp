#include "input/pointer.h"

#include <cmath>
#include <limits>

#include "input/held_input.h"
#include "input/keys.h"

namespace lumaric {

Pointer::Pointer(PointerEnv env, std::shared_ptr<WindowTarget> window)
    : env_(std::move(env)), target_(std::move(window)) {
  if (target_) bounds_ = [t = target_] { return t->frame(); };
}

Pointer::Pointer(PointerEnv env, std::function<Rect()> bounds) : env_(std::move(env)), bounds_(std::move(bounds)) {}

Point Pointer::pt(Point f) const {
  Rect r = bounds();
  return {r.minX() + f.x * r.width, r.minY() + f.y * r.height};
}

std::optional<int32_t> Pointer::wheelAmount(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::round(v);  // halves away from zero
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return int32_t(r < lo ? lo : r > hi ? hi : r);
}

void Pointer::mouse(MouseButton b, PointerPhase phase, Point at, int64_t clicks, Modifiers mods) {
  HeldInput::shared().post(env_.os.input, env_.src, PointerEvent{b, phase, at, clicks, mods});
}

void Pointer::handle(const InputCommand& command) {
  // Text typed earlier is pasted before any other input.
  if (!std::holds_alternative<cmd::Text>(command) && env_.text) env_.text->flushNow();
  std::visit([this](const auto& c) { run(c); }, command);
}

void Pointer::prepareClick(Point f) {
  if (!target_) return;
  target_->refresh();
  target_->ensureFront(pt(f));
}

void Pointer::bringForward() {
  if (target_) target_->ensureFront(std::nullopt);
}

void Pointer::run(const cmd::Tap& c) {
  prepareClick(c.at);
  Point p = pt(c.at);
  MouseButton b = c.right ? MouseButton::Right : MouseButton::Left;
  mouse(MouseButton::None, PointerPhase::Move, p);
  mouse(b, PointerPhase::Press, p, c.count, c.mods);
  env_.os.system.sleepMs(kTapHoldMs);
  mouse(b, PointerPhase::Release, p, c.count, c.mods);
  if (!c.right) startProbe(c.probe);
}

void Pointer::run(const cmd::Down& c) {
  prepareClick(c.at);
  down_ = true;
  Point p = pt(c.at);
  mouse(MouseButton::None, PointerPhase::Move, p);
  mouse(MouseButton::Left, PointerPhase::Press, p);
}

void Pointer::run(const cmd::Move& c) {
  Point p = pt(c.at);
  if (down_ || held_.count("left"))
    mouse(MouseButton::Left, PointerPhase::Drag, p, 1, c.mods);
  else if (held_.count("right"))
    mouse(MouseButton::Right, PointerPhase::Drag, p, 1, c.mods);
  else if (held_.count("middle"))
    mouse(MouseButton::Middle, PointerPhase::Drag, p, 1, c.mods);
  else
    mouse(MouseButton::None, PointerPhase::Move, p, 1, c.mods);
}

void Pointer::run(const cmd::Button& c) {
  const bool pressed = c.phase == cmd::Phase::Down;
  if (pressed) prepareClick(c.at);
  Point p = pt(c.at);
  if (pressed)
    held_.insert(c.button);
  else
    held_.erase(c.button);
  MouseButton b = c.button == "right"    ? MouseButton::Right
                  : c.button == "middle" ? MouseButton::Middle
                                         : MouseButton::Left;
  mouse(b, pressed ? PointerPhase::Press : PointerPhase::Release, p, c.count, c.mods);
  if (!pressed && c.button == "left") startProbe(c.probe);
}

void Pointer::run(const cmd::Up& c) {
  mouse(MouseButton::Left, PointerPhase::Release, pt(c.at));
  down_ = false;
}

void Pointer::run(const cmd::Drag& c) {
  prepareClick(c.from);
  Point a = pt(c.from), b = pt(c.to);
  mouse(MouseButton::Left, PointerPhase::Press, a);
  for (int k = 1; k <= kDragSteps; ++k) {
    double s = double(k) / kDragSteps;
    mouse(MouseButton::Left, PointerPhase::Drag, {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s});
    env_.os.system.sleepMs(kDragStepMs);
  }
  mouse(MouseButton::Left, PointerPhase::Release, b);
}

void Pointer::run(const cmd::Scroll& c) {
  if (target_) {
    WindowTarget& w = *target_;
    int64_t now = env_.os.system.nowMs();
    if (!lastScrollRefresh_ || now - *lastScrollRefresh_ > kScrollRefreshMs) {
      w.refresh();
      lastScrollRefresh_ = now;
    }
    Point p = pt(c.at);
    if (w.top(p) != w.id) w.ensureFront(p);
  }
  Point p = pt(c.at);
  mouse(MouseButton::None, PointerPhase::Move, p);
  double dx = c.dx, dy = c.dy;
  if (c.fractions) {
    Rect r = bounds();
    dx *= r.width;
    dy *= r.height;
  }
  auto wy = wheelAmount(dy), wx = wheelAmount(dx);
  if (!wy || !wx) return;  // not a number of pixels: no scroll event
  HeldInput::shared().post(env_.os.input, env_.src, ScrollEvent{p, *wy, *wx});
}

void Pointer::run(const cmd::Key& c) {
  bringForward();
  postKey(env_.os, env_.src, c.key, c.mods);
}

void Pointer::run(const cmd::KeyX& c) {
  if (c.phase == cmd::Phase::Down) bringForward();
  postPhysKey(env_.os, env_.src, c.code, c.key, c.phase != cmd::Phase::Up, c.mods);
}

void Pointer::run(const cmd::Text& c) {
  bringForward();
  if (env_.text) env_.text->add(c.text);
}

void Pointer::startProbe(std::optional<int64_t> probe) {
  if (!probe || !env_.probe) return;
  std::optional<int32_t> pid;
  if (target_) pid = target_->pid;
  env_.probe(*probe, bounds_, pid);
}

}  // namespace lumaric
