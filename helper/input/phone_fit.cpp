#include "input/phone_fit.h"

#include <unistd.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace lumaric {
namespace {

constexpr double kTopMargin = 38;
constexpr double kSizeTolerance = 4;   // wider than asked by more than this: correct the shape
constexpr int64_t kPollMs = 60;        // between frame reads while settling
constexpr int kMaxPolls = 30;          // about 1.8 s per settle
constexpr double kSettleMatch = 2;     // this near to the wanted size: done
constexpr double kStillTolerance = 1;  // changed by less than this: unchanged
constexpr int kStillPolls = 5;         // unchanged polls that end a settle...
constexpr int64_t kStillMinMs = 600;   // ...once this much time has passed

int64_t wholePoints(double v) {
  if (!std::isfinite(v)) return 0;
  return int64_t(std::trunc(std::clamp(v, -1e15, 1e15)));
}

}  // namespace

std::string FitResult::json() const {
  nlohmann::ordered_json o;
  if (error) {
    o["error"] = *error;
  } else {
    o["ok"] = true;
    o["w"] = w;
    o["h"] = h;
  }
  return o.dump();
}

std::optional<PhoneFit::Window> PhoneFit::windowOf(const WindowTarget& target) {
  if (os_.caps.accessibility && target.axWindows()) {
    auto ax = target.axWindow();
    if (!ax) return std::nullopt;
    return Window{*ax, target.id};
  }
  // Without accessibility trees (none can be read, or the application has
  // none) the window server moves the window; it can when it lists the
  // window with a frame.
  auto list = os_.windows.windowList(windowlist::kIncludingWindow, target.id);
  if (!list || list->empty() || !list->front().bounds) return std::nullopt;
  return Window{std::nullopt, target.id};
}

std::optional<Rect> PhoneFit::frame(const Window& window) {
  if (window.ax) {
    AxResult pos = os_.ax.copyAttribute(*window.ax, "AXPosition");
    AxResult size = os_.ax.copyAttribute(*window.ax, "AXSize");
    if (pos.err != AxError::Success || size.err != AxError::Success || !pos.value || !size.value) return std::nullopt;
    const Point* p = pos.value->get<Point>();
    const Size* s = size.value->get<Size>();
    if (!p || !s) return std::nullopt;
    return Rect{p->x, p->y, s->width, s->height};
  }
  auto list = os_.windows.windowList(windowlist::kIncludingWindow, window.number);
  if (!list || list->empty()) return std::nullopt;
  return list->front().bounds;
}

void PhoneFit::set(const Window& window, Point origin, Size size) {
  if (window.ax) {
    // Position again after the size: an application may move a window it
    // resizes (to keep it on screen), and the second move wins.
    os_.ax.setAttribute(*window.ax, "AXPosition", AxValue{origin});
    os_.ax.setAttribute(*window.ax, "AXSize", AxValue{size});
    os_.ax.setAttribute(*window.ax, "AXPosition", AxValue{origin});
    return;
  }
  os_.windows.setWindowFrame(window.number, origin, size);
}

Size PhoneFit::settle(const Window& window, Size want, Size last) {
  const int64_t start = os_.system.nowMs();
  int still = 0;
  Size size = last;
  for (int i = 0; i < kMaxPolls; ++i) {
    os_.system.sleepMs(kPollMs);
    auto f = frame(window);
    Size cur = f ? f->size() : size;
    if (std::fabs(cur.width - want.width) < kSettleMatch && std::fabs(cur.height - want.height) < kSettleMatch) {
      size = cur;
      break;
    }
    if (std::fabs(cur.width - size.width) < kStillTolerance && std::fabs(cur.height - size.height) < kStillTolerance) {
      ++still;
      if (still >= kStillPolls && os_.system.nowMs() - start > kStillMinMs) {
        size = cur;
        break;
      }
    } else {
      still = 0;
    }
    size = cur;
  }
  return size;
}

std::vector<Rect> PhoneFit::displayBounds() {
  std::vector<Rect> out;
  for (uint32_t d : os_.displays.activeDisplays(32)) {
    Rect b = os_.displays.bounds(d);
    if (!b.isEmpty()) out.push_back(b);
  }
  return out;
}

FitResult PhoneFit::fit(WindowTarget& target, double w, double h, bool exact) {
  if (!os_.permissions.accessibilityTrusted(false)) return {kFitNoPermission};
  auto window = windowOf(target);
  std::optional<Rect> cur = window ? frame(*window) : std::nullopt;
  if (!cur) return {kFitNotResizable};
  // A size below one point cannot be asked of a window (nor divided by).
  w = std::isfinite(w) ? std::max(w, 1.0) : 1.0;
  h = std::isfinite(h) ? std::max(h, 1.0) : 1.0;

  if (!original_) {
    if (auto s = saved(target)) {
      original_ = Original{*window, *s};
    } else {
      original_ = Original{*window, *cur};
      writeFileAtomically(savedPath(target.id), savedFrameText(*cur, ownerOf(target)));
    }
    originalId_ = target.id;
  }

  Point centre{cur->x + cur->width / 2, cur->y + cur->height / 2};
  auto with = os_.displays.displaysWithPoint(centre);
  Rect b = os_.displays.bounds(with.empty() ? os_.displays.mainDisplay() : with.front());
  const double top = b.minY() + kTopMargin;

  const double W = std::min(b.width, w), H = std::min(b.maxY() - top, h);
  const double X = std::min(b.maxX() - W, std::max(cur->x, b.minX()));
  const double Y = std::min(b.maxY() - H, std::max(cur->y, top));
  set(*window, {X, Y}, {W, H});
  Size reached = settle(*window, {W, H}, cur->size());

  if (!exact && reached.width > W + kSizeTolerance) {
    // Kept wider than asked: as tall as the asked shape wants at that width.
    const double H2 = std::min(std::round(reached.width * h / w), b.maxY() - top);
    if (reached.height + kSizeTolerance < H2) {
      const double Y2 = std::min(b.maxY() - H2, std::max(Y, top));
      set(*window, {X, Y2}, {reached.width, H2});
      reached = settle(*window, {reached.width, H2}, cur->size());
    }
  }
  target.refresh();
  FitResult r;
  r.w = wholePoints(reached.width);
  r.h = wholePoints(reached.height);
  return r;
}

void PhoneFit::restore() {
  if (!original_) return;
  Original o = std::move(*original_);
  original_.reset();
  Rect to = keepOnDisplays(o.frame, displayBounds());
  set(o.window, to.origin(), to.size());
  ::unlink(savedPath(originalId_).c_str());
}

WindowOwner PhoneFit::ownerOf(const WindowTarget& target) {
  return {target.pid, os_.system.processStartTime(target.pid)};
}

std::optional<Rect> PhoneFit::saved(const WindowTarget& target) {
  auto s = readSavedFrame(savedPath(target.id));
  if (!s || s->owner != ownerOf(target)) return std::nullopt;
  return s->frame;
}

std::string PhoneFit::savedPath(uint32_t id) { return savedFramePath(os_.system.homeDir(), id); }

bool PhoneFit::adoptSaved(const WindowTarget& target) {
  if (original_) return true;
  auto s = saved(target);
  if (!s) return false;
  auto window = windowOf(target);
  if (!window) return false;
  original_ = Original{*window, *s};
  originalId_ = target.id;
  return true;
}

std::optional<Rect> PhoneFit::remembered() const {
  if (!original_) return std::nullopt;
  return original_->frame;
}

}  // namespace lumaric
