#include "stream/region_commands.h"

#include "frame_record.h"
#include "stream/stream_regions.h"
#include "output.h"

namespace lumaric {
namespace {

void writeEvent(const char* tag, const nlohmann::ordered_json& value) {
  std::string text;
  if (compactJson(value, text)) err(eventLine(tag, text));
}

}  // namespace

void addRegionHooks(SessionHooks& hooks, Helper& h, std::shared_ptr<Pointer> pointer, std::shared_ptr<Streamer> s,
                    std::shared_ptr<PhoneFit> fit) {
  hooks.regions = [&h, pointer, s](const nlohmann::json&) { writeEvent("regions", regionsReport(h, *pointer, *s)); };
  if (!fit || !pointer->hasTarget()) return;
  hooks.fitRegion = [&h, pointer, s, fit](const cmd::FitRegion& c) {
    RegionFit rf{h, *pointer->target(), *s, *fit, [&h](std::function<void()> work) { h.queues().syncMain(work); }, {}};
    writeEvent("fit", regionFit(rf, c.centre, c.aspect));
  };
}

}  // namespace lumaric
