// The cursor report's cadence: fast while the pointer moves, slow once it has
// been still and motion can be told, fast again at the next motion report.
#include <gtest/gtest.h>

#include <thread>

#include "fakes.h"
#include "stream/cursor_report.h"

namespace lumaric {
namespace {

using namespace std::chrono_literals;

TEST(CursorCadence, SlowsDownOnlyWhenStillAndWatched) {
  struct Step {
    bool moved;
    CursorCadence::Duration wait;  // after this sample
  };
  const auto fast = CursorCadence::kPeriod, slow = CursorCadence::kStillPeriod;
  CursorCadence watched(true), unwatched(false);
  std::vector<Step> steps;
  steps.push_back({true, fast});
  for (int i = 1; i < CursorCadence::kStillSamples; ++i) steps.push_back({false, fast});
  steps.push_back({false, slow});  // the kStillSamples-th still sample
  steps.push_back({false, slow});
  steps.push_back({true, fast});  // moved (a warp seen by a slow sample)
  steps.push_back({false, fast});
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(watched.sampled(steps[i].moved), steps[i].wait) << "step " << i;
    EXPECT_EQ(unwatched.sampled(steps[i].moved), fast) << "step " << i;
  }
  EXPECT_FALSE(watched.woken()) << "a motion report while fast asks for nothing";
  for (int i = 0; i < CursorCadence::kStillSamples; ++i) watched.sampled(false);
  EXPECT_TRUE(watched.slow());
  EXPECT_TRUE(watched.woken()) << "a motion report while slow asks for a sample now";
  EXPECT_FALSE(watched.slow());
  // Counting starts again after the wake.
  for (int i = 1; i < CursorCadence::kStillSamples; ++i) EXPECT_EQ(watched.sampled(false), fast);
  EXPECT_EQ(watched.sampled(false), slow);
}

// Samples counted over a period; only upper bounds are checked (a loaded
// machine samples less, never more).
int samplesOver(test::FakeInput& in, std::chrono::milliseconds period) {
  int before = in.samples;
  std::this_thread::sleep_for(period);
  return in.samples - before;
}

TEST(CursorReport, StillWatchedPointerIsSampledRarelyAndWakesOnMotion) {
  Dispatch queues;
  test::FakeDisplays displays;
  test::FakeInput input;
  input.watchable = true;
  Rect bounds{0, 0, 1920, 1080};
  auto report = CursorReport::start(queues.serial(), displays, input, [&]() -> std::optional<Rect> { return bounds; });
  ASSERT_TRUE(input.wake);
  // Still from the start: after the still samples, at most one sample every kStillPeriod.
  std::this_thread::sleep_for(CursorCadence::kPeriod * (CursorCadence::kStillSamples + 4));
  EXPECT_LE(samplesOver(input, 600ms), 8);
  // A move with its motion report is sampled at once and keeps the fast cadence while it goes on.
  int before = input.samples;
  input.x = 100;
  input.wake();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (input.samples == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GT(input.samples, before);
  report.reset();
  int after = input.samples;
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(input.samples - after, 1) << "sampled on after the report was released";
}

TEST(CursorReport, UnwatchedPointerKeepsTheFastCadence) {
  Dispatch queues;
  test::FakeDisplays displays;
  test::FakeInput input;  // cannot tell of motion
  bool gone = false;
  std::mutex mu;
  auto report = CursorReport::start(queues.serial(), displays, input, [&]() -> std::optional<Rect> {
    std::lock_guard g(mu);
    if (gone) return std::nullopt;
    return Rect{0, 0, 1920, 1080};
  });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (input.samples < 3 * CursorCadence::kStillSamples && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(input.samples, 3 * CursorCadence::kStillSamples) << "a still pointer stopped being sampled";
  {
    std::lock_guard g(mu);
    gone = true;  // the session has gone: sampling stops by itself
  }
  std::this_thread::sleep_for(100ms);
  int after = input.samples;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(input.samples, after);
}

}  // namespace
}  // namespace lumaric
