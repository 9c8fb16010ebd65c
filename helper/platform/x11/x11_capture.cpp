// Capture is not wired to X11 yet: starting one fails with a clear message.
#include "platform/x11/x11_capture.h"

namespace lumaric {
namespace {
class UnavailableCapture : public Capture {
 public:
  ShareableContent shareableContent() override { throw CaptureError("capture not available in this build"); }
  std::unique_ptr<CaptureStream> start(const ContentFilter&, const CaptureConfig&, CaptureSink*) override {
    throw CaptureError("capture not available in this build");
  }
};
}  // namespace

std::unique_ptr<Capture> makeX11Capture() { return std::make_unique<UnavailableCapture>(); }

}  // namespace lumaric
