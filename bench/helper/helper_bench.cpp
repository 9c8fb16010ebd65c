// Costs of the helper's per-frame and per-pass work: building frame records
// and walking a large window list.
#include <benchmark/benchmark.h>

#include "frame_record.h"
#include "inspect/window_list.h"
#include "platform/sim/sim_platform.h"

namespace {

using nlohmann::json;

void BM_BuildRecord(benchmark::State& state) {
  std::vector<uint8_t> payload(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    auto rec = lumaric::buildRecord(0, payload.data(), payload.size(), 1280, 720, lumaric::Rect{0.25, 0.25, 0.5, 0.5});
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildRecord)->Arg(1 << 10)->Arg(64 << 10)->Arg(512 << 10);

void BM_ListWindows(benchmark::State& state) {
  json windows = json::array(), apps = json::array();
  for (int i = 0; i < state.range(0); ++i) {
    windows.push_back({{"number", 1000 + i},
                       {"layer", i % 5 == 0 ? 3 : 0},
                       {"ownerName", "App"},
                       {"ownerPid", 100 + i % 20},
                       {"name", "window " + std::to_string(i)},
                       {"bounds", {{"X", i}, {"Y", i}, {"Width", 50 + i % 400}, {"Height", 400}}}});
  }
  for (int p = 0; p < 20; ++p) apps.push_back({{"pid", 100 + p}, {"bundleId", "org.example.App" + std::to_string(p)}});
  auto world = lumaric::sim::SimWorld::fromJson({{"windows", windows}, {"apps", apps}}, "bench");
  lumaric::sim::SimPlatform sim(world);
  lumaric::Helper h(sim.platform(), {"lumaric-helper"});
  for (auto _ : state) {
    json list = lumaric::listWindows(h, true);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_ListWindows)->Arg(20)->Arg(200);

}  // namespace
