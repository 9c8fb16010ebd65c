#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "platform/sim/sim_ax.h"
#include "platform/sim/sim_capture.h"

namespace lumaric::sim {
namespace {

using nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

// The log names pointer events by button and phase, with the button numbers
// left 0, right 1, centre 2, and modifiers as the bits below (docs/sim-world.md).
std::optional<std::string> pointerEventName(const PointerEvent& ev) {
  if (ev.phase == PointerPhase::Move) return "mouseMoved";
  const char* button = ev.button == MouseButton::Left     ? "left"
                       : ev.button == MouseButton::Right  ? "right"
                       : ev.button == MouseButton::Middle ? "other"
                                                          : nullptr;
  if (!button) return std::nullopt;  // a press, release or drag of no button
  const char* phase = ev.phase == PointerPhase::Press     ? "MouseDown"
                      : ev.phase == PointerPhase::Release ? "MouseUp"
                                                          : "MouseDragged";
  return std::string(button) + phase;
}

int buttonNumber(MouseButton b) { return b == MouseButton::Right ? 1 : b == MouseButton::Middle ? 2 : 0; }

uint64_t flagBits(Modifiers m) {
  uint64_t f = 0;
  if (m.has(Modifier::Shift)) f |= 0x20000;
  if (m.has(Modifier::Control)) f |= 0x40000;
  if (m.has(Modifier::Alt)) f |= 0x80000;
  if (m.has(Modifier::Shortcut)) f |= 0x100000;
  if (m.has(Modifier::Super)) f |= 0x1000000;
  return f;
}

class SimWindowServer : public WindowServer {
 public:
  explicit SimWindowServer(SimWorld& w) : world_(w) {}
  std::optional<std::vector<WindowInfo>> windowList(uint32_t options, uint32_t relativeTo) override {
    Lock lock(world_.mu);
    std::vector<WindowInfo> list;
    if (world_.windowListOverride) {
      // A list of another shape cannot be read at all.
      if (!world_.windowListOverride->is_array()) return std::nullopt;
      for (const auto& e : *world_.windowListOverride) {
        if (!e.is_object()) return std::nullopt;
        SimWindow w;
        w.entry = e;
        list.push_back(w.info());
      }
      return list;
    }
    for (const auto& w : world_.windows) {
      if (options & windowlist::kIncludingWindow) {
        if (w.number() == relativeTo) list.push_back(w.info());
        continue;
      }
      if ((options & windowlist::kOnScreenOnly) && !w.onScreen()) continue;
      if ((options & windowlist::kExcludeDesktopElements) && w.entry.value("desktop", false)) continue;
      list.push_back(w.info());
    }
    return list;
  }
  // Moves the window to the front of the list and makes its owner the
  // frontmost application (when that process is a running application).
  bool raiseWindow(uint32_t number) override {
    Lock lock(world_.mu);
    auto it = std::find_if(world_.windows.begin(), world_.windows.end(),
                           [number](const SimWindow& w) { return w.number() == number; });
    bool found = it != world_.windows.end();
    if (found) {
      std::rotate(world_.windows.begin(), it, it + 1);
      ++world_.damage;
      auto owner = world_.windows.front().info().ownerPid;
      bool running = false;
      for (auto& a : world_.apps) running |= owner && a.pid == *owner;
      if (running)
        for (auto& a : world_.apps) a.frontmost = a.pid == *owner;
    }
    world_.record("raiseWindow", {{"number", number}, {"ok", found}});
    return found;
  }
  // Moves and resizes the window's entry at once (a size bounded by its
  // size hints), recording what was asked.
  bool setWindowFrame(uint32_t number, std::optional<Point> origin, std::optional<Size> size) override {
    Lock lock(world_.mu);
    bool found = false;
    for (auto& w : world_.windows) {
      if (w.number() != number) continue;
      found = true;
      w.setFrame(origin, size);
      ++world_.damage;
      break;
    }
    json fields = {{"number", number}, {"x", nullptr}, {"y", nullptr}, {"w", nullptr}, {"h", nullptr}, {"ok", found}};
    if (origin) fields["x"] = origin->x, fields["y"] = origin->y;
    if (size) fields["w"] = size->width, fields["h"] = size->height;
    world_.record("setWindowFrame", fields);
    return found;
  }

 private:
  SimWorld& world_;
};

struct SimSource : EventSource {};

class SimInput : public Input {
 public:
  explicit SimInput(SimWorld& w) : world_(w) {}
  std::shared_ptr<EventSource> createEventSource() override { return std::make_shared<SimSource>(); }
  bool post(EventSource* src, const InputEvent& ev) override {
    if (!src) return false;
    Lock lock(world_.mu);
    json e;
    if (auto* k = std::get_if<KeyEvent>(&ev)) {
      e = {{"type", k->phase == KeyPhase::Press ? "keyDown" : "keyUp"}, {"flags", flagBits(k->modifiers)}};
      if (auto* c = std::get_if<char32_t>(&k->key)) {
        e["key"] = "";
        e["character"] = uint32_t(*c);
      } else {
        e["key"] = std::get<std::string>(k->key);
      }
      world_.record("event", e);
      return true;
    }
    Point at;
    if (auto* s = std::get_if<ScrollEvent>(&ev)) {
      at = s->location;
      e = {{"type", "scrollWheel"}, {"flags", 0}, {"wheel1", s->dy}, {"wheel2", s->dx}};
    } else {
      const auto& p = std::get<PointerEvent>(ev);
      auto name = pointerEventName(p);
      if (!name) return false;
      at = p.location;
      e = {{"type", *name},
           {"flags", flagBits(p.modifiers)},
           {"button", buttonNumber(p.button)},
           {"clickState", p.clickCount}};
    }
    e["x"] = at.x;
    e["y"] = at.y;
    world_.pointer = at;
    world_.record("event", e);
    std::lock_guard g(watchers_->mu);
    for (auto& [id, fn] : watchers_->fns) fn();
    return true;
  }
  std::shared_ptr<void> watchPointer(std::function<void()> wake) override {
    std::shared_ptr<Watchers> w = watchers_;
    std::lock_guard g(w->mu);
    uint64_t id = w->next++;
    w->fns.emplace(id, std::move(wake));
    // Not null, so that callers can tell a handle from no watch.
    return std::shared_ptr<void>(new char, [w, id](void* p) {
      delete static_cast<char*>(p);
      std::lock_guard g(w->mu);
      w->fns.erase(id);
    });
  }
  std::optional<Point> mouseLocation() override {
    Lock lock(world_.mu);
    return world_.pointer;
  }

 private:
  struct Watchers {  // told of posted mouse events; pointer changes made in the world are not
    std::mutex mu;
    uint64_t next = 0;
    std::map<uint64_t, std::function<void()>> fns;
  };
  SimWorld& world_;
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
};

class SimPasteboard : public Pasteboard {
 public:
  explicit SimPasteboard(SimWorld& w) : world_(w) {}
  std::optional<std::vector<PasteboardItem>> items() override {
    Lock lock(world_.mu);
    std::vector<PasteboardItem> out;
    for (auto& item : world_.pasteboard) {
      PasteboardItem pi;
      for (auto& pair : item) pi.data.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      out.push_back(std::move(pi));
    }
    return out;
  }
  void clearContents() override {
    Lock lock(world_.mu);
    world_.pasteboard = json::array();
    declared_.clear();
    world_.record("pasteboardClear", json::object());
  }
  void declareTypes(const std::vector<std::string>& types) override {
    Lock lock(world_.mu);
    declared_ = types;
    json item = json::array();
    for (auto& t : types) item.push_back({t, ""});
    world_.pasteboard = json::array({item});
    world_.record("pasteboardDeclare", {{"types", types}});
  }
  bool setString(const std::string& value, const std::string& type) override {
    Lock lock(world_.mu);
    bool ok = false;
    if (!world_.pasteboard.empty())
      for (auto& pair : world_.pasteboard[0])
        if (pair[0] == type) pair[1] = value, ok = true;
    world_.record("pasteboardSet", {{"type", type}, {"value", value}, {"ok", ok}});
    return ok;
  }
  bool writeItems(const std::vector<PasteboardItem>& items) override {
    Lock lock(world_.mu);
    json record = json::array();
    for (auto& it : items) {
      json item = json::array();
      for (auto& [t, d] : it.data) item.push_back({t, d});
      world_.pasteboard.push_back(item);
      record.push_back(item);
    }
    world_.record("pasteboardWrite", {{"items", record}});
    return true;
  }
  void persist() override { world_.record("pasteboardPersist", json::object()); }
  void guardRestore(const std::optional<std::vector<PasteboardItem>>& items) override {
    json record = nullptr;
    if (items) {
      record = json::array();
      for (auto& it : *items) {
        json item = json::array();
        for (auto& [t, d] : it.data) item.push_back({t, d});
        record.push_back(item);
      }
    }
    world_.record("pasteboardGuard", {{"items", record}});
  }

 private:
  SimWorld& world_;
  std::vector<std::string> declared_;
};

class SimWorkspace : public Workspace {
 public:
  explicit SimWorkspace(SimWorld& w) : world_(w) {}
  static RunningApp toApp(const SimApp& a) { return {a.pid, a.bundleId, a.name, a.terminal}; }
  std::optional<RunningApp> frontmostApplication() override {
    Lock lock(world_.mu);
    for (auto& a : world_.apps)
      if (a.frontmost) return toApp(a);
    return std::nullopt;
  }
  std::vector<RunningApp> runningApplications() override {
    Lock lock(world_.mu);
    std::vector<RunningApp> out;
    for (auto& a : world_.apps) out.push_back(toApp(a));
    return out;
  }
  std::optional<RunningApp> runningApplication(int32_t pid) override {
    Lock lock(world_.mu);
    for (auto& a : world_.apps)
      if (a.pid == pid) return toApp(a);
    return std::nullopt;
  }
  bool activate(int32_t pid, bool allWindows) override {
    Lock lock(world_.mu);
    bool found = false;
    for (auto& a : world_.apps) found |= a.pid == pid;
    if (found)
      for (auto& a : world_.apps) a.frontmost = a.pid == pid;
    world_.record("activate", {{"pid", pid}, {"allWindows", allWindows}, {"ok", found}});
    return found;
  }
  bool openURL(const std::string& url) override {
    world_.record("openURL", {{"url", url}});
    return true;
  }
  std::optional<std::string> applicationPath(const std::string& bundleId) override {
    Lock lock(world_.mu);
    for (auto& a : world_.apps)
      if (a.bundleId == bundleId) return "/sim/applications/" + bundleId + ".desktop";
    return std::nullopt;
  }
  // Not a picture: the text "sim icon SIZE PATH", so tests see what was asked.
  std::optional<std::string> iconPng(const std::string& applicationPath, int size) override {
    world_.record("iconPng", {{"path", applicationPath}, {"size", size}});
    if (size <= 0) return std::nullopt;
    return "sim icon " + std::to_string(size) + " " + applicationPath;
  }

 private:
  SimWorld& world_;
};

class SimDisplays : public Displays {
 public:
  explicit SimDisplays(SimWorld& w) : world_(w) {}
  const SimDisplay* find(uint32_t id) {
    for (auto& d : world_.displays)
      if (d.id == id) return &d;
    return nullptr;
  }
  static DisplayMode toMode(const SimMode& m) {
    return {m.id, m.width, m.height, m.pixelWidth, m.pixelHeight, m.usable};
  }
  std::vector<uint32_t> activeDisplays(uint32_t max) override {
    Lock lock(world_.mu);
    std::vector<uint32_t> ids;
    for (auto& d : world_.displays)
      if (d.main) ids.push_back(d.id);
    for (auto& d : world_.displays)
      if (!d.main) ids.push_back(d.id);
    if (ids.size() > max) ids.resize(max);
    return ids;
  }
  uint32_t mainDisplay() override {
    Lock lock(world_.mu);
    for (auto& d : world_.displays)
      if (d.main) return d.id;
    return world_.displays.empty() ? 0 : world_.displays.front().id;
  }
  Rect bounds(uint32_t id) override {
    Lock lock(world_.mu);
    auto* d = find(id);
    return d ? d->bounds : Rect{};
  }
  std::optional<DisplayMode> currentMode(uint32_t id) override {
    Lock lock(world_.mu);
    auto* d = find(id);
    if (!d || !d->currentMode) return std::nullopt;
    for (auto& m : d->modes)
      if (m.id == *d->currentMode) return toMode(m);
    return std::nullopt;
  }
  std::vector<DisplayMode> allModes(uint32_t id, bool) override {
    Lock lock(world_.mu);
    std::vector<DisplayMode> out;
    if (auto* d = find(id))
      for (auto& m : d->modes) out.push_back(toMode(m));
    return out;
  }
  int32_t switchMode(uint32_t id, const DisplayMode& mode) override {
    Lock lock(world_.mu);
    int32_t result = 1001;  // the mode or display is unknown
    for (auto& d : world_.displays) {
      if (d.id != id) continue;
      for (auto& m : d.modes) {
        if (m.id != mode.id) continue;
        result = int32_t(world_.power.value("modeSwitchError", 0));
        if (result == 0) {
          d.currentMode = m.id;
          d.bounds.width = m.width;
          d.bounds.height = m.height;
          ++world_.damage;
        }
      }
    }
    world_.record(
        "modeSwitch",
        {{"display", id}, {"mode", mode.id}, {"width", mode.width}, {"height", mode.height}, {"result", result}});
    return result;
  }
  std::vector<uint32_t> displaysWithPoint(Point p) override {
    Lock lock(world_.mu);
    std::vector<uint32_t> out;
    for (auto& d : world_.displays)
      if (d.bounds.contains(p)) out.push_back(d.id);
    return out;
  }

 private:
  SimWorld& world_;
};

class SimPower : public Power {
 public:
  explicit SimPower(SimWorld& w) : world_(w) {}
  void declareUserActivity(const std::string& name) override { world_.record("userActivity", {{"name", name}}); }
  uint32_t preventDisplaySleep(const std::string& name) override {
    Lock lock(world_.mu);
    uint32_t id = world_.power.value("assertionFails", false) ? 0 : ++assertions_;
    world_.record("preventDisplaySleep", {{"name", name}, {"id", id}});
    return id;
  }
  std::optional<json> sessionInfo() override {
    Lock lock(world_.mu);
    if (world_.session) return world_.session;
    if (!world_.locked) return std::nullopt;
    return json{{"screenIsLocked", *world_.locked}};
  }

 private:
  SimWorld& world_;
  uint32_t assertions_ = 0;
};

class SimPermissions : public Permissions {
 public:
  explicit SimPermissions(SimWorld& w) : world_(w) {}
  bool screenCaptureAllowed() override {
    Lock lock(world_.mu);
    return world_.permissions.value("screen", true);
  }
  bool requestScreenCapture() override {
    Lock lock(world_.mu);
    world_.record("requestScreenCapture", json::object());
    if (world_.permissions.value("grantOnRequest", false)) world_.permissions["screen"] = true;
    return world_.permissions.value("screen", true);
  }
  bool accessibilityTrusted(bool prompt) override {
    Lock lock(world_.mu);
    if (prompt) {
      world_.record("accessibilityPrompt", json::object());
      if (world_.permissions.value("grantOnRequest", false)) world_.permissions["ax"] = true;
    }
    return world_.permissions.value("ax", true);
  }

 private:
  SimWorld& world_;
};

class SimSystem : public System {
 public:
  explicit SimSystem(SimWorld& w) : world_(w) {}
  int64_t nowMs() override { return world_.nowMs(); }
  void sleepMs(int64_t ms) override { world_.advanceMs(ms); }
  int32_t parentPid() override {
    Lock lock(world_.mu);
    return world_.parentPid;
  }
  std::string homeDir() override {
    Lock lock(world_.mu);
    return world_.home;
  }
  std::optional<int64_t> processStartTime(int32_t pid) override {
    Lock lock(world_.mu);
    for (const SimApp& a : world_.apps)
      if (a.pid == pid) return a.started;
    return std::nullopt;
  }

 private:
  SimWorld& world_;
};

}  // namespace

class SimBackend {
 public:
  explicit SimBackend(SimWorld& w)
      : windows(w),
        capture(makeSimCapture(w)),
        input(w),
        pasteboard(w),
        workspace(w),
        displays(w),
        power(w),
        permissions(w),
        ax(w),
        system(w),
        platform{windows, *capture, input, pasteboard, workspace, displays, power, permissions, ax, system, w.caps} {}
  SimWindowServer windows;
  std::unique_ptr<Capture> capture;
  SimInput input;
  SimPasteboard pasteboard;
  SimWorkspace workspace;
  SimDisplays displays;
  SimPower power;
  SimPermissions permissions;
  SimAccessibility ax;
  SimSystem system;
  Platform platform;
};

SimPlatform::SimPlatform(SimWorld& world) : backend_(std::make_unique<SimBackend>(world)) {}
SimPlatform::~SimPlatform() = default;
Platform& SimPlatform::platform() { return backend_->platform; }

}  // namespace lumaric::sim
