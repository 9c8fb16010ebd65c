// The contract on the wlroots backend: a headless sway of its own (started
// once per test process, stopped by pid at exit) whose configuration floats
// the test's windows, plain Wayland fixture windows (tests/support
// wayland_window.c) started per test and ended by pid, and sway commands for
// what a user would do (hide to the scratchpad, focus, change the
// background).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "session_bus.h"
#include "contract_backend.h"
#include "fixture_process.h"
#include "wayland_fixture.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wlroots_platform.h"
#include "sway_session.h"

namespace lumaric::contract {
namespace {

using namespace std::chrono_literals;
using testsupport::spawn;
using testsupport::stop;

constexpr const char* kAppId = "lumaric-contract";

// sway floats the fixture windows (so they lie where a test puts them) with
// a title bar and a 2-pixel border: frames hold decorations.
const char* kConfig =
    "output HEADLESS-1 bg #102030 solid_color\n"
    "for_window [app_id=\"^lumaric-\"] floating enable\n"
    "default_floating_border normal 2\n"
    "focus_follows_mouse no\n";

// sway with a private session bus whose accessibility bus is on, for the
// life of the test process.
struct Desktop {
  Desktop() : sway(kConfig) {
    sway.exportTo();
    bus = testsupport::startA11ySessionBus("/tmp/lumaric-contract-XXXXXX", false);
  }
  ~Desktop() { stop(bus); }
  testsupport::SwaySession sway;
  pid_t bus = -1;
};

testsupport::SwaySession& session() {
  static Desktop d;
  return d.sway;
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

// A view of sway's tree as sway itself reports it: the container's
// rectangle with the title bar above it, and its client area.
struct TreeView {
  int64_t id = 0, pid = 0;
  Rect frame, content;
};

void findViews(const nlohmann::json& n, std::vector<TreeView>& out) {
  for (const char* key : {"nodes", "floating_nodes"})
    if (n.contains(key))
      for (const auto& k : n[key]) findViews(k, out);
  if (!n.contains("pid") || !n["pid"].is_number_integer()) return;
  auto r = n["rect"], w = n["window_rect"];
  double title = n["deco_rect"]["height"].get<double>();
  TreeView v;
  v.id = n["id"].get<int64_t>();
  v.pid = n["pid"].get<int64_t>();
  v.frame = {r["x"].get<double>(), r["y"].get<double>() - title, r["width"].get<double>(),
             r["height"].get<double>() + title};
  v.content = {r["x"].get<double>() + w["x"].get<double>(), r["y"].get<double>() + w["y"].get<double>(),
               w["width"].get<double>(), w["height"].get<double>()};
  out.push_back(v);
}

class WlrootsContract : public ContractBackend {
 public:
  WlrootsContract() : s_(session()), ipc_(s_.swaysock()), wl_(std::make_unique<WlrootsPlatform>()) {
    if (!wl_->problem().empty()) throw std::runtime_error(wl_->problem());
  }
  ~WlrootsContract() override {
    wl_.reset();
    windows_.clear();
  }
  Platform& platform() override { return wl_->platform(); }
  bool opensDesktopElements() const override { return false; }
  bool coveredWindowsShowThemselves() const override { return false; }

  uint32_t openWindow(const WindowSpec& spec) override {
    if (spec.desktopElement) throw std::logic_error("sway lists no desktop elements");
    auto f = startWaylandWindow(spec, kAppId);
    std::optional<TreeView> v;
    if (!poll([&] { return (v = viewOfPid(f->pid())).has_value(); }))
      throw std::runtime_error("sway did not list the fixture window");
    uint32_t id = uint32_t(v->id);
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
    for (const auto& v : views())
      if (v.id == int64_t(window)) return v.frame;
    return {};
  }

  void destroyWindow(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    windows_.erase(it);
  }

  // sway has no minimised state: the scratchpad hides a window without closing it.
  void hideWindow(uint32_t window) override { command("[con_id=" + std::to_string(window) + "] move scratchpad"); }

  // A new background colour: the whole output changes.
  void changeDisplay() override {
    char color[8];
    snprintf(color, sizeof color, "%06x", 0x203040u + uint32_t(++changes_) * 0x0b0503u);
    command(std::string("output HEADLESS-1 bg #") + color + " solid_color");
  }

  void warpPointer(Point) override { throw std::logic_error("sway cannot warp the pointer from outside"); }

  std::optional<std::string> typedInto(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second->typedNow();
  }

  std::optional<Point> pointerSeenBy(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    std::optional<Point> local = it->second->pointerNow();
    if (!local) return std::nullopt;
    for (const auto& v : views())
      if (v.id == int64_t(window)) return Point{v.content.x + local->x, v.content.y + local->y};
    return std::nullopt;
  }

  // The GTK fixture application on Wayland (small layout: a label and an
  // "OK" button), once sway lists it and its tree is on the accessibility bus.
  std::optional<AxApp> openAccessibleApp() override {
    auto app = startGtkApp();
    int32_t pid = app->pid();
    std::optional<TreeView> v;
    if (!poll([&] { return (v = viewOfPid(pid)).has_value(); })) throw std::runtime_error("sway did not list the app");
    uint32_t id = uint32_t(v->id);
    windows_[id] = std::move(app);
    place(id, {200, 150, 300, 200});
    // A headless seat has no keyboard, and GTK marks no widget focused in a
    // window without keyboard focus: the backend's virtual keyboard (made
    // with its first key, an F15 nobody acts on) gives the seat one, as on a real
    // desktop.
    Input& input = wl_->platform().input;
    auto src = input.createEventSource();
    for (KeyPhase phase : {KeyPhase::Press, KeyPhase::Release})
      if (!src || !input.post(src.get(), KeyEvent{std::string("F15"), phase, {}}))
        throw std::runtime_error("no keyboard for the accessibility fixture");
    focusWindow(id);
    if (!treeRegistered(wl_->platform().ax, pid)) throw std::runtime_error("the accessibility fixture has no tree");
    return AxApp{pid, id};
  }

  int pressesOf(int32_t pid) override {
    for (auto& [id, w] : windows_)
      if (w->pid() == pid) return int(w->typedNow().size());
    return 0;
  }

  void pauseApp(int32_t pid, bool paused) override { kill(pid, paused ? SIGSTOP : SIGCONT); }

  void focusWindow(uint32_t window) override { command("[con_id=" + std::to_string(window) + "] focus"); }

 private:
  // The client area where the test asked: the container moved and sized by
  // the decorations around it, as they are now (sway may settle them after
  // the first picture, GTK's after it asks for them: placed again until it
  // holds twice in a row).
  void place(uint32_t id, const Rect& want) {
    int held = 0;
    auto placed = [&] {
      auto now = viewOfPid(windows_[id]->pid());
      if (!now) return false;
      if (now->content == want) return ++held >= 10;  // 200 ms unchanged
      held = 0;
      double left = now->content.x - now->frame.x, top = now->content.y - now->frame.y;
      double dw = now->frame.width - now->content.width, dh = now->frame.height - now->content.height;
      command("[con_id=" + std::to_string(id) + "] resize set width " + std::to_string(int(want.width + dw)) +
              " px height " + std::to_string(int(want.height + dh)) + " px, move absolute position " +
              std::to_string(int(want.x - left)) + " px " + std::to_string(int(want.y - top)) + " px");
      std::this_thread::sleep_for(80ms);
      return false;
    };
    if (!poll(placed)) throw std::runtime_error("sway did not place the window");
  }

  void command(const std::string& cmd) {
    if (!ipc_.command(cmd)) throw std::runtime_error("sway refused: " + cmd);
  }
  std::vector<TreeView> views() {
    std::vector<TreeView> out;
    if (auto tree = ipc_.request(swaymsg::kGetTree)) findViews(*tree, out);
    return out;
  }
  std::optional<TreeView> viewOfPid(pid_t pid) {
    for (const auto& v : views())
      if (v.pid == pid) return v;
    return std::nullopt;
  }
  testsupport::SwaySession& s_;
  SwayIpc ipc_;
  std::unique_ptr<WlrootsPlatform> wl_;
  std::map<uint32_t, std::unique_ptr<Fixture>> windows_;
  int changes_ = 0;
};

}  // namespace

std::unique_ptr<ContractBackend> makeWlrootsContract() { return std::make_unique<WlrootsContract>(); }

}  // namespace lumaric::contract
