// Keys and buttons left pressed are released at the end of the session.
#include <gtest/gtest.h>

#include "input/held_input.h"
#include "input/keys.h"
#include "input_sim.h"

namespace lumaric {
namespace {

using inputtest::InputSim;

InputEvent mouse(MouseButton b, PointerPhase phase, Point p) {
  return PointerEvent{.button = b, .phase = phase, .location = p};
}

TEST(HeldInput, ReleasesWhatIsStillPressedAndRefusesLaterPresses) {
  InputSim sim;
  auto& held = HeldInput::shared();
  postPhysKey(sim.os(), sim.src(), "KeyQ", "q", true);
  postPhysKey(sim.os(), sim.src(), "ShiftLeft", "", true);  // unknown and not a character: nothing
  postPhysKey(sim.os(), sim.src(), "KeyW", "w", true);
  postPhysKey(sim.os(), sim.src(), "KeyW", "w", false);
  postKey(sim.os(), sim.src(), "Enter");
  held.post(sim.os().input, sim.src(), mouse(MouseButton::Right, PointerPhase::Press, {10, 20}));
  held.post(sim.os().input, sim.src(), mouse(MouseButton::Middle, PointerPhase::Press, {10, 20}));
  held.post(sim.os().input, sim.src(), mouse(MouseButton::Middle, PointerPhase::Release, {10, 20}));
  held.post(sim.os().input, sim.src(), mouse(MouseButton::None, PointerPhase::Move, {30, 40}));
  EXPECT_EQ(held.heldKeys(), (std::set<std::string>{"KeyQ"}));
  EXPECT_EQ(held.heldButtons(), (std::set<MouseButton>{MouseButton::Right}));
  size_t before = sim.events().size();

  EXPECT_EQ(held.releaseAll(sim.os().input, sim.src()), 2u);
  auto ev = sim.events();
  ASSERT_EQ(ev.size(), before + 2);
  EXPECT_EQ(ev[before]["type"], "keyUp");
  EXPECT_EQ(ev[before]["key"], "KeyQ");
  EXPECT_EQ(ev[before]["flags"], 0);
  EXPECT_EQ(ev[before + 1]["type"], "rightMouseUp");
  EXPECT_EQ(ev[before + 1]["button"], 1);
  EXPECT_EQ(ev[before + 1]["x"], 30);  // where the pointer is now
  EXPECT_EQ(ev[before + 1]["y"], 40);
  EXPECT_TRUE(held.heldKeys().empty());
  EXPECT_TRUE(held.heldButtons().empty());

  // After the end nothing new is pressed; releases still go out.
  postPhysKey(sim.os(), sim.src(), "KeyE", "e", true);
  postPhysKey(sim.os(), sim.src(), "KeyE", "e", false);
  ev = sim.events();
  ASSERT_EQ(ev.size(), before + 3);
  EXPECT_EQ(ev.back()["type"], "keyUp");
  EXPECT_EQ(held.releaseAll(sim.os().input, sim.src()), 0u);
}

TEST(HeldInput, NothingPressedReleasesNothing) {
  InputSim sim;
  postKey(sim.os(), sim.src(), "a");
  postKey(sim.os(), sim.src(), "\u00E9");
  EXPECT_EQ(HeldInput::shared().releaseAll(sim.os().input, sim.src()), 0u);
  EXPECT_EQ(sim.events().size(), 4u);
}

TEST(HeldInput, AnEventThatWasNotPostedIsNotRemembered) {
  InputSim sim;
  postPhysKey(sim.os(), nullptr, "KeyQ", "q", true);  // no event source: not posted
  EXPECT_TRUE(HeldInput::shared().heldKeys().empty());
}

}  // namespace
}  // namespace lumaric
