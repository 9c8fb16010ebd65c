#include "platform/wlroots/wlroots_capture.h"

#include "platform/wlroots/screencopy_stream.h"

namespace lumaric {

ShareableContent WlrootsCapture::shareableContent() {
  if (!conn_.ok()) throw CaptureError("no Wayland compositor");
  ShareableContent c;
  for (const auto& p : displays_.placed()) c.displays.push_back({p.out.id, p.bounds});
  if (windows_)
    if (auto views = windows_->views())
      for (const auto& v : *views)
        if (v.visible) c.windows.push_back({uint32_t(v.id), v.frame});
  return c;
}

std::unique_ptr<CaptureStream> WlrootsCapture::start(const ContentFilter& filter, const CaptureConfig& cfg,
                                                     CaptureSink* sink) {
  if (!conn_.ok() || !conn_.screencopy()) throw CaptureError("the compositor offers no screen copy");
  return std::make_unique<ScreencopyStream>(displays_, windows_, filter, cfg, sink);
}

}  // namespace lumaric
