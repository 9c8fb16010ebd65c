#include "stream/stream_regions.h"

#include <algorithm>
#include <cmath>

#include "ax/ax_helpers.h"
#include "inspect/regions.h"
#include "inspect/shares.h"

namespace lumaric {
namespace {

using ojson = nlohmann::ordered_json;

constexpr double kShapeTolerance = 0.04;  // a pane this near the wanted aspect is done
constexpr double kMinWidth = 300;         // never ask for a narrower or lower window
constexpr double kFollowShare = 0.4;      // a pane that changed less than this share of the asked change is fixed
constexpr int kMaxPasses = 3;
constexpr double kFreshWait = 0.9;

bool isRect(const ojson& v) {
  if (!v.is_object()) return false;
  for (const char* k : {"x", "y", "w", "h"})
    if (!v.contains(k) || !v[k].is_number()) return false;
  return true;
}

// The rect object as fractions of `area`; nothing for anything else or an
// area without width or height.
std::optional<ojson> norm(const ojson& v, const Rect& area) {
  if (!isRect(v) || !(area.width > 0) || !(area.height > 0)) return std::nullopt;
  double x = v["x"], y = v["y"], w = v["w"], h = v["h"];
  return ojson{{"x", (x - area.x) / area.width},
               {"y", (y - area.y) / area.height},
               {"w", w / area.width},
               {"h", h / area.height}};
}

void normalise(ojson& o, const char* key, const Rect& area) {
  if (!o.contains(key)) return;
  if (auto n = norm(o[key], area))
    o[key] = std::move(*n);
  else
    o.erase(key);
}

// The visual columns as region objects: the first a list, the last a chat
// when the one accessibility region was one, the rest panes.
ojson columnRegions(const Columns& cols, const ojson& regions) {
  const ojson* first = regions.empty() ? nullptr : &regions[0];
  const ojson* input = first && first->contains("input") && isRect((*first)["input"]) ? &(*first)["input"] : nullptr;
  bool chat = first && first->contains("kind") && (*first)["kind"] == "chat";
  ojson list = ojson::array();
  for (size_t i = 0; i < cols.size(); ++i) {
    auto [x0, x1] = cols[i];
    std::string kind = i == 0 ? "list" : (i == cols.size() - 1 && chat ? "chat" : "pane");
    ojson o{{"kind", kind}, {"rect", {{"x", x0}, {"y", 0}, {"w", x1 - x0}, {"h", 1}}}, {"title", ""}, {"visual", true}};
    if (input) {
      double ix = (*input)["x"];
      if (x0 <= ix && ix < x1) o["input"] = *input;
    }
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace

ojson streamRegions(Helper& h, const Pointer& p) {
  const Rect area = p.bounds();
  ojson answer;
  std::string app, bundle;
  std::optional<AxElement> win;
  if (p.hasTarget()) win = p.target()->axWindow();
  if (win) {
    WindowTarget& t = *p.target();
    t.refresh();
    answer = windowRegions(h, t.pid, *win, t.frame(), false);
    if (auto running = h.os.workspace.runningApplication(t.pid)) {
      app = running->localizedName.value_or("");
      bundle = running->bundleId.value_or("");
    }
  } else {
    auto front = frontWindow(h);
    if (!front) return ojson{{"regions", ojson::array()}, {"error", kNoFrontWindow}};
    answer = windowRegions(h, front->pid, front->win, front->frame, false);
    app = front->app;
    bundle = front->bundle;
  }
  ojson regions = std::move(answer["regions"]);
  for (ojson& r : regions) {
    normalise(r, "rect", area);
    normalise(r, "input", area);
  }
  return ojson{{"app", app},
               {"bundle", bundle},
               {"window", norm(answer["window"], area).value_or(ojson::object())},
               {"regions", std::move(regions)}};
}

ojson regionsReport(Helper& h, const Pointer& p, Streamer& s) {
  ojson report = streamRegions(h, p);
  if (p.hasTarget() && report["regions"].size() <= 1)
    if (auto cols = s.visualPanes()) report["regions"] = columnRegions(*cols, report["regions"]);
  return report;
}

std::pair<double, double> nearestColumn(const Columns& cols, double c) {
  if (cols.empty()) return {0, 1};
  size_t best = 0;
  double bestDistance = 0;
  for (size_t i = 0; i < cols.size(); ++i) {
    double d = std::fabs((cols[i].first + cols[i].second) / 2 - c);
    if (i == 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return cols[best];
}

Columns targetPanes(RegionFit& rf, bool fresh) {
  if (fresh) rf.awaitFresh ? rf.awaitFresh() : rf.s.awaitFrames(kFreshWait);
  if (auto win = rf.target.axWindow()) {
    rf.target.refresh();
    Rect frame = rf.target.frame();
    ojson answer = windowRegions(rf.h, rf.target.pid, *win, frame, false);
    Columns cols;
    for (const ojson& r : answer["regions"]) {
      const ojson& rect = r["rect"];
      if (!rect.contains("x") || !rect.contains("w") || !rect["x"].is_number() || !rect["w"].is_number()) continue;
      if (!(frame.width > 0)) continue;
      double x = rect["x"], w = rect["w"];
      cols.emplace_back((x - frame.minX()) / frame.width, (w + x - frame.minX()) / frame.width);
    }
    if (cols.size() >= 2) {
      std::stable_sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      return cols;
    }
  }
  return rf.s.visualPanes().value_or(Columns{{0, 1}});
}

ojson regionFit(RegionFit& rf, double cx, double aspect) {
  std::optional<FitResult> result;
  // The fit on the main queue, the picture following a size that was reached.
  auto fitTo = [&](double w, double h) {
    rf.onMain([&] { result = rf.fit.fit(rf.target, w, h, true); });
    if (result->ok()) {
      rf.target.refresh();
      rf.s.windowResized(Size{double(result->w), double(result->h)}, rf.target.frame().origin());
    }
  };
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    rf.target.refresh();
    const double W = rf.target.frame().width, H = rf.target.frame().height;
    if (!(H > 0) || !std::isfinite(W)) break;  // no shape to compare with
    auto [l, r] = nearestColumn(targetPanes(rf, false), cx);
    double paneWidth = W * (r - l);
    if (std::fabs(paneWidth / H - aspect) < kShapeTolerance) break;
    double grow = H * aspect - paneWidth;
    fitTo(std::max(W + grow, kMinWidth), H);
    double newWidth = result->ok() ? double(result->w) : double(wholePoints(W));
    auto [g, f] = nearestColumn(targetPanes(rf, true), cx);
    cx = (g + f) / 2;  // follow the same pane after the resize
    if (std::fabs((f - g) * newWidth - paneWidth) < kFollowShare * std::fabs(grow)) {
      // The pane keeps its width whatever the window's: change the height instead.
      rf.target.refresh();
      double w2 = rf.target.frame().width;
      auto [e, c] = nearestColumn(targetPanes(rf, false), cx);
      fitTo(w2, std::max(w2 * (c - e) / aspect, kMinWidth));
      break;
    }
  }
  rf.target.refresh();
  Rect frame = rf.target.frame();
  int64_t w = wholePoints(frame.width), h = wholePoints(frame.height);
  if (result && result->ok()) w = result->w, h = result->h;
  return ojson{{"ok", true}, {"w", w}, {"h", h}, {"region", true}};
}

}  // namespace lumaric
