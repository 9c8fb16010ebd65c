// The GNOME capture's per-picture work at 1280x720 and 1920x1080: comparing
// a picture with the kept copy when nothing changed (every tile read), when
// one tile changed, and when everything changed (every tile read and copied);
// beside a plain copy of the whole picture (what a capture without the
// comparison would pay to keep it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gnome/pipewire_capture.h"

namespace {

enum Change { kNothing, kOneTile, kEverything };

void BM_CompareTiles(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 9 / 16, stride = w * 4;
  const auto change = Change(state.range(1));
  std::vector<uint8_t> now(size_t(stride) * h, 0x40), kept = now, other(now.size(), 0x41);
  for (auto _ : state) {
    state.PauseTiming();
    if (change == kOneTile) kept[size_t(300) * stride + 600 * 4] ^= 1;
    if (change == kEverything) kept = other;
    state.ResumeTiming();
    auto rects = lumaric::compareTiles(now.data(), stride, kept.data(), stride, w, h);
    benchmark::DoNotOptimize(rects);
  }
}
BENCHMARK(BM_CompareTiles)->ArgsProduct({{1280, 1920}, {kNothing, kOneTile, kEverything}})
    ->Unit(benchmark::kMillisecond);

void BM_CopyPicture(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 9 / 16;
  std::vector<uint8_t> src(size_t(w) * h * 4, 0x40), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPicture)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);

}  // namespace
