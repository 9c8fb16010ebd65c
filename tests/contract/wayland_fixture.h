#pragma once
// The fixture applications of the Wayland contract backends (wlroots, GNOME):
// the plain Wayland window (tests/support wayland_window.c), which logs the
// keys and pointer motion it receives, and the GTK accessibility fixture
// under Wayland, whose button presses are counted. Each is one process,
// ended by pid when its record goes.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract_backend.h"
#include "fixture_process.h"

namespace lumaric::contract {

struct WaylandFixture {
  std::unique_ptr<testsupport::FixtureProcess> proc;
  std::string typed;             // the window's keys; the app's presses, one 'p' each (under proc->mu())
  std::optional<Point> pointer;  // surface-local, under proc->mu()
  pid_t pid() const { return proc->pid(); }
  std::string typedNow() {
    std::lock_guard lock(proc->mu());
    return typed;
  }
  std::optional<Point> pointerNow() {
    std::lock_guard lock(proc->mu());
    return pointer;
  }
};

// A window of `spec`'s title, colour and client size with `appId`, once it
// has drawn its first picture.
inline std::unique_ptr<WaylandFixture> startWaylandWindow(const WindowSpec& spec, const char* appId) {
  char color[8], size[32];
  snprintf(color, sizeof color, "%06x", spec.color & 0xffffff);
  snprintf(size, sizeof size, "%dx%d", int(spec.client.width), int(spec.client.height));
  auto f = std::make_unique<WaylandFixture>();
  f->proc = std::make_unique<testsupport::FixtureProcess>(std::vector<std::string>{
      WAYLAND_WINDOW, "--title", spec.title, "--app-id", appId, "--color", color, "--size", size, "--keys",
      "--pointer"});
  f->proc->waitLine([](const std::string& l) { return l.rfind("ready", 0) == 0; }, "the fixture window did not start");
  WaylandFixture* raw = f.get();
  f->proc->follow([raw](const std::string& l) {
    unsigned sym = 0;
    double x = 0, y = 0;
    if (sscanf(l.c_str(), "key %x", &sym) == 1 && sym >= 0x20 && sym < 0x7f) raw->typed += char(sym);
    if (sscanf(l.c_str(), "motion %lf %lf", &x, &y) == 2) raw->pointer = Point{x, y};
  });
  return f;
}

// The GTK fixture application (small layout: a label and an "OK" button)
// on Wayland, once it has drawn.
inline std::unique_ptr<WaylandFixture> startGtkApp() {
  setenv("GDK_BACKEND", "wayland", 1);
  auto app = std::make_unique<WaylandFixture>();
  app->proc = std::make_unique<testsupport::FixtureProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(FIXTURES_DIR) + "/a11y_gtk.py", "--layout", "small", "--title", "contract app",
      "--class", "lumaric-contract-app", "--size", "300x200", "--pos", "200,150"});
  app->proc->waitLine([](const std::string& l) { return l.find("\"ready\"") != std::string::npos; },
                      "the accessibility fixture did not start");
  WaylandFixture* raw = app.get();
  app->proc->follow([raw](const std::string& l) {
    if (l.find("\"clicked\"") != std::string::npos) raw->typed += 'p';
  });
  return app;
}

}  // namespace lumaric::contract
