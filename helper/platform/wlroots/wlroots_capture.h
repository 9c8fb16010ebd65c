#pragma once
// Capture through wlr-screencopy: whole outputs, and windows as the region
// of their output they cover (sway gives no way to read a window's own
// surface: a covered window shows what covers it, and a window not shown
// now, on a hidden workspace or in the scratchpad, gives no frames until it
// is shown again).
#include <memory>

#include "platform/capture.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wlroots/wlroots_displays.h"

namespace lumaric {

class WlrootsCapture : public Capture {
 public:
  WlrootsCapture(WaylandConnection& conn, WlrootsDisplays& displays, SwayWindows* windows)
      : conn_(conn), displays_(displays), windows_(windows) {}
  ShareableContent shareableContent() override;
  std::unique_ptr<CaptureStream> start(const ContentFilter& filter, const CaptureConfig& cfg,
                                       CaptureSink* sink) override;

 private:
  WaylandConnection& conn_;
  WlrootsDisplays& displays_;
  SwayWindows* windows_;  // null without sway's IPC
};

}  // namespace lumaric
