#include "backend_choice.h"

#include <gtest/gtest.h>

namespace lumaric {
namespace {

TEST(BackendChoice, FollowsTheSession) {
  struct Case {
    SessionEnv env;
    BackendKind kind;
    std::string problem;
  } cases[] = {
      {{"x11", "", ":0"}, BackendKind::X11, ""},
      {{"", "", ":5"}, BackendKind::X11, ""},
      // XWayland: the X11 backend serves the X clients of a Wayland session.
      {{"wayland", "wayland-0", ":1"}, BackendKind::X11, ""},
      {{"wayland", "wayland-0", ""},
       BackendKind::None,
       "no X11 display: a Wayland session without XWayland (DISPLAY is not set)"},
      {{"", "wayland-0", ""},
       BackendKind::None,
       "no X11 display: a Wayland session without XWayland (DISPLAY is not set)"},
      {{"tty", "", ""}, BackendKind::None, "no X11 display (DISPLAY is not set)"},
      {{"", "", ""}, BackendKind::None, "no X11 display (DISPLAY is not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.xdgSessionType + "|" + c.env.waylandDisplay + "|" + c.env.display);
    BackendChoice got = chooseBackend(c.env);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.problem, c.problem);
  }
}

}  // namespace
}  // namespace lumaric
