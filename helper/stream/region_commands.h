#pragma once
// The "regions" and "fitRegion" commands of a session: the work of
// stream_regions on the global queue, answered with "@regions" and
// "@fit" event lines.
#include <memory>

#include "helper.h"
#include "input/phone_fit.h"
#include "stream/commands.h"

namespace lumaric {

// Wires both commands into a session's hooks. `fit` may be null (sessions
// without a window target answer "fitRegion" before this is reached).
void addRegionHooks(SessionHooks& hooks, Helper& h, std::shared_ptr<Pointer> pointer, std::shared_ptr<Streamer> s,
                    std::shared_ptr<PhoneFit> fit);

}  // namespace lumaric
