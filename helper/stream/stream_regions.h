#pragma once
// Regions during a stream: the region analysis of the streamed (else the
// front) window with its rectangles as fractions of the streamed area, the
// picture's columns when the tree shows one region or none, and resizing the
// window so that one of its panes gets a wanted shape.
#include <functional>

#include <nlohmann/json.hpp>

#include "helper.h"
#include "input/phone_fit.h"
#include "input/pointer.h"
#include "input/window_target.h"
#include "inspect/visual_panes.h"
#include "stream/streamer.h"

namespace lumaric {

inline constexpr const char* kNoFrontWindow = "没找到前台窗口";

// {"app", "bundle", "window", "regions"} with normalised rectangles, or
// {"regions": [], "error": kNoFrontWindow}. Reads the pointer's bounds once.
nlohmann::ordered_json streamRegions(Helper& h, const Pointer& p);

// streamRegions, with the picture's columns in place of the regions when the
// pointer has a window target and at most one region was found.
nlohmann::ordered_json regionsReport(Helper& h, const Pointer& p, Streamer& s);

// What fitting a pane works with. Runs on the global queue.
struct RegionFit {
  Helper& h;
  WindowTarget& target;
  Streamer& s;
  PhoneFit& fit;
  std::function<void(std::function<void()>)> onMain;  // runs the work on the main queue and waits for it
  std::function<void()> awaitFresh;                   // waits until frames of the new layout are drawn
};

// The target window's columns: its regions when there are two or more, else
// the picture's columns, else the whole width. With `fresh`, frames of the
// current layout are awaited first.
Columns targetPanes(RegionFit& rf, bool fresh);

// The column whose middle is nearest to `c` (the earlier on a tie); the
// whole width for an empty list.
std::pair<double, double> nearestColumn(const Columns& cols, double c);

// Resizes the window, in at most three passes, so that the pane nearest to
// the centre `cx` (a fraction of the width) gets the shape `aspect` (width /
// height), and answers {"ok": true, "w", "h", "region": true} with the size
// reached (the current size when no fit succeeded).
nlohmann::ordered_json regionFit(RegionFit& rf, double cx, double aspect);

}  // namespace lumaric
