// Placeholder until the simulated capture lands: starting one fails clearly.
#include "platform/sim/sim_capture.h"

namespace lumaric::sim {
namespace {
class UnavailableCapture : public Capture {
 public:
  ShareableContent shareableContent() override { throw CaptureError("capture not available in this build"); }
  std::unique_ptr<CaptureStream> start(const ContentFilter&, const CaptureConfig&, CaptureSink*) override {
    throw CaptureError("capture not available in this build");
  }
};
}  // namespace

std::unique_ptr<Capture> makeSimCapture(SimWorld&) { return std::make_unique<UnavailableCapture>(); }

}  // namespace lumaric::sim
