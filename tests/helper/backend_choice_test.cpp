#include "backend_choice.h"

#include <gtest/gtest.h>

namespace lumaric {
namespace {

using Globals = std::optional<std::vector<std::string>>;

TEST(BackendChoice, FollowsTheSessionAndItsCompositor) {
  const Globals none;
  const Globals sway = std::vector<std::string>{"wl_compositor", "wl_shm", "zwlr_screencopy_manager_v1",
                                                "zwlr_virtual_pointer_manager_v1", "wl_seat"};
  const Globals mutter = std::vector<std::string>{"wl_compositor", "wl_shm", "gtk_shell1", "wl_seat"};
  const Globals kwin = std::vector<std::string>{"wl_compositor", "wl_shm", "org_kde_plasma_shell", "wl_seat"};
  const Globals bare = std::vector<std::string>{"wl_compositor", "wl_shm"};
  struct Case {
    SessionEnv env;
    Globals globals;
    BackendKind kind;
    bool wayland;
    std::string problem;
  } cases[] = {
      {{"x11", "", ":0"}, none, BackendKind::X11, false, ""},
      {{"", "", ":5"}, none, BackendKind::X11, false, ""},
      // A live wlroots compositor wins over XWayland's DISPLAY.
      {{"wayland", "wayland-1", ":1"}, sway, BackendKind::Wlroots, true, ""},
      {{"", "wayland-1", ":1"}, sway, BackendKind::Wlroots, true, ""},
      {{"", "wayland-1", ""}, sway, BackendKind::Wlroots, true, ""},
      // mutter (GNOME) over XWayland's DISPLAY, with or without WAYLAND_DISPLAY named.
      {{"wayland", "wayland-0", ":0"}, mutter, BackendKind::Gnome, true, ""},
      {{"wayland", "", ":0"}, mutter, BackendKind::Gnome, true, ""},
      // A compositor this build cannot serve: one line, an empty desktop, never XWayland.
      {{"wayland", "wayland-0", ":0"},
       kwin,
       BackendKind::None,
       true,
       "the Wayland compositor on \"wayland-0\" (KDE Plasma (KWin)) offers no screen copy (zwlr_screencopy_manager_v1) "
       "and cannot be served yet: answering as an empty desktop"},
      {{"wayland", "", ":0"},
       bare,
       BackendKind::None,
       true,
       "the Wayland compositor on \"wayland-0\" offers no screen copy (zwlr_screencopy_manager_v1) and cannot be "
       "served yet: answering as an empty desktop"},
      // A Wayland session whose compositor does not answer.
      {{"wayland", "wayland-0", ":1"},
       none,
       BackendKind::None,
       true,
       "no Wayland compositor answers on \"wayland-0\" in this Wayland session: answering as an empty desktop"},
      // A stale WAYLAND_DISPLAY outside a Wayland session: X11 when there is a display.
      {{"x11", "wayland-0", ":0"}, none, BackendKind::X11, false, ""},
      {{"", "wayland-3", ""},
       none,
       BackendKind::None,
       false,
       "no Wayland compositor answers on \"wayland-3\" and no X11 display (DISPLAY is not set)"},
      {{"tty", "", ""}, none, BackendKind::None, false, "no X11 display (DISPLAY is not set)"},
      {{"", "", ""}, none, BackendKind::None, false, "no X11 display (DISPLAY is not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.xdgSessionType + "|" + c.env.waylandDisplay + "|" + c.env.display + "|" +
                 std::to_string(c.globals ? c.globals->size() : 0));
    BackendChoice got = chooseBackend(c.env, c.globals);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.wayland, c.wayland);
    EXPECT_EQ(got.problem, c.problem);
  }
}

}  // namespace
}  // namespace lumaric
