#include "stream/scale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "stream/streamer.h"

namespace lumaric {
namespace scale {

bool isHighResolution(const DisplayMode& m) { return m.width < double(m.pixelWidth); }

static double aspect(const DisplayMode& m) { return m.width / std::max(m.height, 1.0); }

std::vector<DisplayMode> candidates(const std::vector<DisplayMode>& modes, const DisplayMode& original) {
  std::vector<DisplayMode> sorted = modes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DisplayMode& a, const DisplayMode& b) { return a.width > b.width; });
  const bool hi = isHighResolution(original);
  const double ratio = aspect(original);
  std::vector<DisplayMode> out;
  for (const auto& m : sorted) {
    if (!m.usableForDesktopGUI) continue;
    if (!(m.width < original.width) || !(m.width >= kMinWidth)) continue;
    if (isHighResolution(m) != hi) continue;
    if (!(std::fabs(aspect(m) - ratio) < kMaxAspectDifference)) continue;
    if (!out.empty() && out.back().width == m.width) continue;  // sorted: equal widths sit together
    out.push_back(m);
  }
  return out;
}

std::optional<DisplayMode> stepDown(const std::vector<DisplayMode>& c, int64_t level) {
  if (c.empty() || level < 1) return std::nullopt;
  return c[size_t(std::min<int64_t>(int64_t(c.size()), level)) - 1];
}

nlohmann::json pendingResult(int64_t level) { return {{"pending", true}, {"level", level}}; }

nlohmann::json noModeResult() { return {{"error", "no display mode"}}; }

nlohmann::json noLowerModeResult(const DisplayMode& original) {
  return {{"error", "这台显示器没有更低的分辨率"}, {"w", int64_t(original.width)}, {"h", int64_t(original.height)}};
}

nlohmann::json refusedResult(int32_t code) { return {{"error", "切换分辨率失败 (" + std::to_string(code) + ")"}}; }

nlohmann::json successResult(int64_t level, const DisplayMode& target, const DisplayMode& original) {
  return {{"level", level},
          {"w", int64_t(target.width)},
          {"h", int64_t(target.height)},
          {"origW", int64_t(original.width)},
          {"origH", int64_t(original.height)}};
}

}  // namespace scale

// Runs on a background queue for "scale" commands and on the task that
// started the display capture; calls are not serialised with each other (the
// service sends one "scale" at a time). The stores are made under geoMu_, the
// view goes through updateView; nothing here holds a lock while it waits.
nlohmann::json Streamer::setScale(int64_t level) {
  uint32_t display;
  std::optional<DisplayMode> original;
  {
    std::lock_guard g(geoMu_);
    if (!display_) {
      wantScale_ = level;
      return scale::pendingResult(level);
    }
    display = *display_;
    original = originalMode_;
  }
  Displays& displays = env_.displays;
  if (!original) {
    // The mode before any helper stepped the display down (a second session
    // finds the first one's level in force).
    original = displays.originalMode(display);
    if (!original) return scale::noModeResult();
    std::lock_guard g(geoMu_);
    if (originalMode_)
      original = originalMode_;
    else
      originalMode_ = original;
  }

  DisplayMode target = *original;
  if (level >= 1) {
    // A display that cannot switch has no lower mode to offer.
    std::vector<DisplayMode> c;
    if (env_.modeSwitching) c = scale::candidates(displays.allModes(display, true), *original);
    auto t = scale::stepDown(c, level);
    if (!t) return scale::noLowerModeResult(*original);
    target = *t;
  }

  auto sleepMs = [this](int64_t ms) {
    if (env_.system)
      env_.system->sleepMs(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  auto cur = displays.currentMode(display);
  if (cur && (cur->width != target.width || cur->height != target.height)) {
    if (int32_t rc = displays.switchMode(display, target)) return scale::refusedResult(rc);
    // Not showing after the last poll is no error: the rest runs with the
    // bounds the display has then.
    for (int i = 0; i < scale::kSwitchPolls; ++i) {
      sleepMs(scale::kSwitchPollMs);
      if (std::trunc(displays.bounds(display).width) == target.width) break;
    }
  }

  adoptDisplayGeometry(displays.bounds(display), displays.currentMode(display));
  return scale::successResult(level, target, *original);
}

}  // namespace lumaric
