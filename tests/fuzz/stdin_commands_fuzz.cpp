// The stdin command channel: bytes split into lines (with a small line limit,
// so overlong lines are dropped too), each line parsed as a command, click
// counts of input commands at least 1.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fuzz_check.h"
#include "stream/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumaric;
  static int fd = memfd_create("commands", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size) && lseek(fd, 0, SEEK_SET) == 0);

  const size_t maxLine = 512;
  LineReader reader(fd, maxLine);
  size_t lines = 0, newlines = size_t(std::count(data, data + size, '\n'));
  while (auto line = reader.next()) {
    ++lines;
    FUZZ_CHECK(line->size() <= maxLine && line->find('\n') == std::string::npos);
    auto c = parseCommand(*line);
    if (!c) continue;
    if (auto* b = std::get_if<cmd::Bitrate>(&*c)) FUZZ_CHECK(b->bps >= 300000 && b->bps <= 25000000);
    if (auto* f = std::get_if<cmd::FitRegion>(&*c)) FUZZ_CHECK(f->aspect >= 0.3 && f->aspect <= 1.5);
    if (auto* in = std::get_if<cmd::Input>(&*c)) {
      if (auto* t = std::get_if<cmd::Tap>(&in->command)) FUZZ_CHECK(t->count >= 1);
      if (auto* b = std::get_if<cmd::Button>(&in->command)) FUZZ_CHECK(b->count >= 1);
    }
  }
  FUZZ_CHECK(lines <= newlines + 1);
  return 0;
}
