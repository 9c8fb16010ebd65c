// The contract on the x11 backend: a desktop of its own (Xvfb with openbox,
// started once per test process and stopped by pid at exit), fixture windows
// started per test and ended by pid, and xdotool for what a user would do
// (minimise, warp the pointer, activate).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <xcb/xcb.h>

#include "child_process.h"
#include "session_bus.h"
#include "contract_backend.h"
#include "fixture_process.h"
#include "platform/x11/x11_platform.h"

namespace lumaric::contract {
namespace {

using namespace std::chrono_literals;

using testsupport::run;
using testsupport::spawn;
using testsupport::stop;

template <class Pred>
bool poll(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  std::vector<uint32_t> v;
  if (r && r->format == 32) {
    auto* p = static_cast<uint32_t*>(xcb_get_property_value(r));
    v.assign(p, p + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return v;
}

// Xvfb and openbox, for the life of the test process.
class Desktop {
 public:
  Desktop() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                     "-noreset", "+extension", "Composite"},
                    -1, -1, fds[1]);
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    c_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot connect to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    bus_ = testsupport::startA11ySessionBus("/tmp/lumaric-contract-XXXXXX", true);
    wm_ = spawn({"openbox", "--sm-disable"});
    xcb_atom_t check = atom(c_, "_NET_SUPPORTING_WM_CHECK");
    if (!poll([&] { return !cardinals(c_, root_, check).empty(); }, 20s))
      throw std::runtime_error("openbox did not start");
    std::this_thread::sleep_for(300ms);
  }
  ~Desktop() {
    if (c_) xcb_disconnect(c_);
    stop(wm_);
    stop(server_);
    stop(bus_);
  }
  xcb_connection_t* conn() { return c_; }
  xcb_window_t root() const { return root_; }

 private:
  pid_t bus_ = -1;
  pid_t server_ = -1, wm_ = -1;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

struct FixtureWindow {
  std::unique_ptr<testsupport::FixtureProcess> proc;
  std::string typed;  // under proc->mu()
  pid_t pid() const { return proc->pid(); }
};

class X11Contract : public ContractBackend {
 public:
  X11Contract() : d_(desktop()), c_(d_.conn()), x11_(std::make_unique<X11Platform>()) {
    if (!x11_->problem().empty()) throw std::runtime_error(x11_->problem());
    clientList_ = atom(c_, "_NET_CLIENT_LIST_STACKING");
    extents_ = atom(c_, "_NET_FRAME_EXTENTS");
  }
  ~X11Contract() override {
    x11_.reset();
    windows_.clear();
    for (xcb_window_t w : marks_) xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }
  Platform& platform() override { return x11_->platform(); }

  uint32_t openWindow(const WindowSpec& spec) override {
    char color[8], size[32], pos[32];
    snprintf(color, sizeof color, "%06x", spec.color & 0xffffff);
    snprintf(size, sizeof size, "%dx%d", int(spec.client.width), int(spec.client.height));
    snprintf(pos, sizeof pos, "%d,%d", int(spec.client.x), int(spec.client.y));
    auto w = std::make_unique<FixtureWindow>();
    w->proc = std::make_unique<testsupport::FixtureProcess>(std::vector<std::string>{
        FIXTURE_WINDOW, "--title", spec.title, "--class", "lumaric-contract", "--color", color, "--size", size,
        "--pos", pos, "--type", spec.desktopElement ? "desktop" : "normal", "--keys"});
    std::string first = w->proc->waitLine([](const std::string&) { return true; }, "the fixture window did not start");
    uint32_t id = uint32_t(strtoul(first.c_str(), nullptr, 10));
    FixtureWindow* raw = w.get();
    w->proc->follow([raw](const std::string& l) {
      unsigned sym = 0;
      if (sscanf(l.c_str(), "key %x", &sym) == 1 && sym >= 0x20 && sym < 0x7f) raw->typed += char(sym);
    });
    windows_[id] = std::move(w);
    // Listed by the window manager, framed and mapped.
    bool ready = poll([&] {
      auto list = cardinals(c_, d_.root(), clientList_);
      if (std::find(list.begin(), list.end(), id) == list.end()) return false;
      if (cardinals(c_, id, extents_).size() != 4) return false;
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
      bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      return viewable;
    });
    if (!ready) throw std::runtime_error("the window manager did not take the fixture window");
    std::this_thread::sleep_for(100ms);  // openbox settles the frame position after mapping
    return id;
  }

  int64_t ownerPid(uint32_t window) override {
    auto it = windows_.find(window);
    return it == windows_.end() ? -1 : it->second->pid();
  }

  Rect frameOf(uint32_t window) override {
    auto* pos = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, d_.root(), 0, 0), nullptr);
    auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    Rect r;
    if (pos && geo) {
      auto ext = cardinals(c_, window, extents_);
      double left = 0, right = 0, top = 0, bottom = 0;
      if (ext.size() == 4) left = ext[0], right = ext[1], top = ext[2], bottom = ext[3];
      r = {pos->dst_x - left, pos->dst_y - top, geo->width + left + right, geo->height + top + bottom};
    }
    free(pos);
    free(geo);
    return r;
  }

  void destroyWindow(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    windows_.erase(it);
  }

  void hideWindow(uint32_t window) override { run({"xdotool", "windowminimize", "--sync", std::to_string(window)}); }

  // Maps a small override-redirect window somewhere new: the root area changes.
  void changeDisplay() override {
    xcb_window_t w = xcb_generate_id(c_);
    uint32_t values[2] = {0xff00ffu ^ uint32_t(marks_.size() * 0x1234), 1};
    int16_t x = int16_t(600 + (marks_.size() * 23) % 400), y = int16_t(500 + (marks_.size() * 17) % 150);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, d_.root(), x, y, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    xcb_aux_sync();
    marks_.push_back(w);
  }

  void warpPointer(Point p) override {
    run({"xdotool", "mousemove", std::to_string(int(p.x)), std::to_string(int(p.y))});
  }

  std::optional<std::string> typedInto(uint32_t window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    std::lock_guard lock(it->second->proc->mu());
    return it->second->typed;
  }

  void focusWindow(uint32_t window) override { run({"xdotool", "windowactivate", "--sync", std::to_string(window)}); }

  // The GTK fixture application (small layout: a label and an "OK" button),
  // once its tree is on the accessibility bus.
  std::optional<AxApp> openAccessibleApp() override {
    auto app = std::make_unique<FixtureWindow>();
    app->proc = std::make_unique<testsupport::FixtureProcess>(
        std::vector<std::string>{"/usr/bin/python3", std::string(FIXTURES_DIR) + "/a11y_gtk.py", "--layout", "small",
                                 "--title", "contract app", "--size", "300x200", "--pos", "200,150"});
    std::string ready = app->proc->waitLine(
        [](const std::string& l) { return l.find("\"ready\"") != std::string::npos && l.find("\"window\": ") != std::string::npos; },
        "the accessibility fixture did not start");
    uint32_t window = uint32_t(strtoul(ready.c_str() + ready.find("\"window\": ") + 10, nullptr, 10));
    if (!window) throw std::runtime_error("the accessibility fixture did not start");
    FixtureWindow* raw = app.get();
    app->proc->follow([raw](const std::string& l) {
      if (l.find("\"clicked\"") != std::string::npos) raw->typed += 'p';
    });
    int32_t pid = app->pid();
    windows_[window] = std::move(app);
    if (!treeRegistered(x11_->platform().ax, pid)) throw std::runtime_error("the accessibility fixture has no tree");
    return AxApp{pid, window};
  }

  int pressesOf(int32_t pid) override {
    for (auto& [id, w] : windows_)
      if (w->pid() == pid) {
        std::lock_guard lock(w->proc->mu());
        return int(w->typed.size());
      }
    return 0;
  }

  void pauseApp(int32_t pid, bool paused) override { kill(pid, paused ? SIGSTOP : SIGCONT); }

 private:
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  Desktop& d_;
  xcb_connection_t* c_;
  std::unique_ptr<X11Platform> x11_;
  xcb_atom_t clientList_ = 0, extents_ = 0;
  std::map<uint32_t, std::unique_ptr<FixtureWindow>> windows_;
  std::vector<xcb_window_t> marks_;
};

}  // namespace

std::unique_ptr<ContractBackend> makeX11Contract() { return std::make_unique<X11Contract>(); }

}  // namespace lumaric::contract
