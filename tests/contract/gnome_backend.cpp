// The contract on the GNOME backend: a headless gnome-shell of its own
// (tests/support/gnome_session.h: private buses, PipeWire, WirePlumber, our
// shell extension; started once per test process, stopped by pid at exit),
// plain Wayland fixture windows (tests/support wayland_window.c, which mutter
// leaves undecorated) started per test and ended by pid, and what a user
// would do through the extension (place, minimise, focus) and the settings
// (a new background). The pointer is warped from outside through a
// remote-desktop session of the test's own.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "contract_backend.h"
#include "fixture_process.h"
#include "wayland_fixture.h"
#include "gnome_session.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_displays.h"
#include "platform/gnome/gnome_platform.h"
#include "platform/gnome/remote_session.h"
#include "platform/gnome/shell_windows.h"

namespace lumaric::contract {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAppId = "lumaric-contract";

struct Desktop {
  Desktop() {
    gnome.exportTo();
    // Applications started later register their trees.
    testsupport::run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                      "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
  }
  testsupport::GnomeSession gnome;
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

using Fixture = WaylandFixture;

template <class Pred>
bool poll(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

class GnomeContract : public ContractBackend {
 public:
  GnomeContract()
      : d_(desktop()),
        shell_(bus_, nullptr),
        displays_(bus_),
        outside_(bus_, displays_),
        gnome_(std::make_unique<GnomePlatform>()) {
    if (!gnome_->problem().empty()) throw std::runtime_error(gnome_->problem());
  }
  ~GnomeContract() override {
    gnome_.reset();
    windows_.clear();
  }
  Platform& platform() override { return gnome_->platform(); }
  bool opensDesktopElements() const override { return false; }

  uint32_t openWindow(const WindowSpec& spec) override {
    if (spec.desktopElement) throw std::logic_error("GNOME lists no desktop elements");
    auto f = startWaylandWindow(spec, kAppId);
    std::optional<ShellWindow> w;
    if (!poll([&] { return (w = windowOfPid(f->pid())).has_value(); }))
      throw std::runtime_error("the shell did not list the fixture window");
    uint32_t id = w->number;
    windows_[id] = std::move(f);
    place(id, spec.client);
    std::this_thread::sleep_for(50ms);  // the client has drawn at its new size
    return id;
  }

  int64_t ownerPid(uint32_t window) override {
    auto it = windows_.find(window);
    return it == windows_.end() ? -1 : it->second->pid();
  }

  Rect frameOf(uint32_t window) override {
    auto w = shell_.window(window);
    return w ? w->frame : Rect{};
  }

  void destroyWindow(uint32_t window) override { windows_.erase(window); }

  void hideWindow(uint32_t window) override {
    call("Minimize", g_variant_new("(u)", window));
    if (!poll([&] {
          auto w = shell_.window(window);
          return w && w->minimized;
        }))
      throw std::runtime_error("the window was not minimised");
  }

  // A new background colour: the whole monitor changes.
  void changeDisplay() override {
    char color[8];
    snprintf(color, sizeof color, "%06x", 0x203040u + uint32_t(++changes_) * 0x0b0503u);
    testsupport::run({"gsettings", "set", "org.gnome.desktop.background", "primary-color", std::string("#") + color});
  }

  void warpPointer(Point p) override {
    if (!outside_.open() || !outside_.motion(p)) throw std::runtime_error("the pointer could not be warped");
  }

  std::optional<std::string> typedInto(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second->typedNow();
  }

  std::optional<Point> pointerSeenBy(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    std::optional<Point> local = it->second->pointerNow();
    auto w = shell_.window(window);
    if (!local || !w) return std::nullopt;
    return Point{w->frame.x + local->x, w->frame.y + local->y};
  }

  // The GTK fixture application on Wayland (small layout: a label and an
  // "OK" button), once the shell lists it and its tree is on the bus.
  std::optional<AxApp> openAccessibleApp() override {
    auto app = startGtkApp();
    int32_t pid = app->pid();
    std::optional<ShellWindow> w;
    if (!poll([&] { return (w = windowOfPid(pid)).has_value(); })) throw std::runtime_error("the shell did not list the app");
    uint32_t id = w->number;
    windows_[id] = std::move(app);
    // A headless seat has no keyboard, and GTK marks no widget focused in a
    // window without keyboard focus: the backend's remote-desktop session
    // (made with its first event, a move of the pointer to where it is)
    // gives the seat one.
    Input& input = gnome_->platform().input;
    auto src = input.createEventSource();
    auto at = input.mouseLocation();
    if (!src || !at || !input.post(src.get(), PointerEvent{.location = *at}))
      throw std::runtime_error("no keyboard for the accessibility fixture");
    focusWindow(id);
    if (!treeRegistered(gnome_->platform().ax, pid)) throw std::runtime_error("the accessibility fixture has no tree");
    return AxApp{pid, id};
  }

  int pressesOf(int32_t pid) override {
    for (auto& [id, w] : windows_)
      if (w->pid() == pid) return int(w->typedNow().size());
    return 0;
  }

  void pauseApp(int32_t pid, bool paused) override { kill(pid, paused ? SIGSTOP : SIGCONT); }

  void focusWindow(uint32_t window) override {
    call("Activate", g_variant_new("(u)", window));
    poll([&] {
      auto w = shell_.window(window);
      return w && w->focused;
    });
  }

 private:
  // mutter leaves these windows undecorated: the frame is the client area.
  void place(uint32_t id, const Rect& want) {
    int held = 0;
    auto placed = [&] {
      auto now = shell_.window(id);
      if (!now) return false;
      if (now->frame == want) return ++held >= 5;  // 100 ms unchanged
      held = 0;
      call("MoveResize", g_variant_new("(uiiii)", id, int32_t(want.x), int32_t(want.y), int32_t(want.width),
                                       int32_t(want.height)));
      std::this_thread::sleep_for(60ms);
      return false;
    };
    if (!poll(placed)) throw std::runtime_error("the shell did not place the window");
  }

  void call(const char* method, GVariant* params) {
    if (!bus_.call(kShellBusName, "/org/lumaric/Shell", "org.lumaric.Shell", method, params, nullptr))
      throw std::runtime_error(std::string("the extension refused ") + method);
  }

  std::optional<ShellWindow> windowOfPid(pid_t pid) {
    if (auto ws = shell_.windows())
      for (const auto& w : *ws)
        if (w.pid == pid) return w;
    return std::nullopt;
  }

  Desktop& d_;
  GnomeBus bus_;
  ShellWindows shell_;
  GnomeDisplays displays_;
  RemoteSession outside_;
  std::unique_ptr<GnomePlatform> gnome_;
  std::map<uint32_t, std::unique_ptr<Fixture>> windows_;
  int changes_ = 0;
};

}  // namespace

std::unique_ptr<ContractBackend> makeGnomeContract() { return std::make_unique<GnomeContract>(); }

}  // namespace lumaric::contract
