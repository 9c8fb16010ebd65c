// Placeholder until the capture sessions land: the subcommands answer honestly.
#include "output.h"
#include "stream/sessions.h"

namespace lumaric {

int runWindowStream(Helper&, uint32_t, int64_t) {
  err("stream: not available in this build");
  return 1;
}
int runDisplayStream(Helper&, std::optional<uint32_t>, int64_t) {
  err("display: not available in this build");
  return 1;
}
int runPatternStream(Helper&, int64_t) {
  err("pattern: not available in this build");
  return 1;
}

}  // namespace lumaric
