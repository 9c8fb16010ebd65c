// The contract on the simulated backend: a world built in code with two
// displays, changed under its mutex the way a desktop would change (every
// change a capture would see bumps the damage counter).
#include <cctype>

#include "contract_backend.h"
#include "platform/sim/sim_platform.h"

namespace lumaric::contract {
namespace {

using nlohmann::json;

const json kWorld = {
    {"displays",
     {{{"id", 1},
       {"bounds", {0, 0, 1280, 720}},
       {"main", true},
       {"modes", {{{"id", 1}, {"width", 1280}, {"height", 720}}, {{"id", 2}, {"width", 1024}, {"height", 576}}}},
       {"currentMode", 1}},
      {{"id", 2}, {"bounds", {1280, 0, 800, 600}}}}},
    {"pointer", {10, 10}},
};

class SimContract : public ContractBackend {
 public:
  SimContract() : world_(sim::SimWorld::fromJson(kWorld, "contract world")), sim_(world_) {}
  Platform& platform() override { return sim_.platform(); }

  uint32_t openWindow(const WindowSpec& spec) override {
    std::lock_guard lock(world_.mu);
    uint32_t number = nextNumber_++;
    sim::SimWindow w;
    w.entry = {
        {"number", number},
        {"layer", 0},
        {"bounds",
         {{"X", spec.client.x}, {"Y", spec.client.y}, {"Width", spec.client.width}, {"Height", spec.client.height}}},
        {"ownerName", "contract"},
        {"ownerPid", 4000 + number},
        {"name", spec.title},
        {"onScreen", true}};
    w.color = spec.color;
    if (spec.desktopElement) {
      w.entry["desktop"] = true;
      world_.windows.push_back(w);
    } else {
      world_.windows.insert(world_.windows.begin(), w);
    }
    ++world_.damage;
    return number;
  }
  int64_t ownerPid(uint32_t window) override { return 4000 + window; }
  Rect frameOf(uint32_t window) override {
    std::lock_guard lock(world_.mu);
    for (const auto& w : world_.windows)
      if (w.number() == window) return w.bounds().value_or(Rect{});
    return {};
  }
  void destroyWindow(uint32_t window) override {
    std::lock_guard lock(world_.mu);
    std::erase_if(world_.windows, [&](const sim::SimWindow& w) { return w.number() == window; });
    ++world_.damage;
  }
  void hideWindow(uint32_t window) override {
    std::lock_guard lock(world_.mu);
    for (auto& w : world_.windows)
      if (w.number() == window) w.entry["onScreen"] = false;
    ++world_.damage;
  }
  void changeDisplay() override {
    std::lock_guard lock(world_.mu);
    ++world_.damage;
  }
  void warpPointer(Point p) override {
    std::lock_guard lock(world_.mu);
    world_.pointer = p;
  }
  // The simulated desktop has no focus: every key posted counts.
  std::optional<std::string> typedInto(uint32_t) override {
    std::string typed;
    for (const auto& e : world_.log()) {
      if (e["what"] != "event" || e["type"] != "keyDown") continue;
      std::string key = e.value("key", "");
      if (key.size() == 4 && key.starts_with("Key")) typed += char(std::tolower(key[3]));
      if (key.size() == 6 && key.starts_with("Digit")) typed += key[5];
    }
    return typed;
  }
  void focusWindow(uint32_t window) override {
    std::lock_guard lock(world_.mu);
    auto it = std::find_if(world_.windows.begin(), world_.windows.end(),
                           [&](const sim::SimWindow& w) { return w.number() == window; });
    if (it != world_.windows.end()) std::rotate(world_.windows.begin(), it, it + 1);
  }

  // A window with a button, and its tree: application, window, button.
  std::optional<AxApp> openAccessibleApp() override {
    uint32_t number = openWindow({"contract app", {200, 150, 300, 200}, 0x88aa44});
    int32_t pid = int32_t(ownerPid(number));
    auto at = [](double x, double y, double w, double h) {
      return json{{"AXPosition", {{"point", {x, y}}}}, {"AXSize", {{"size", {w, h}}}}};
    };
    json button = {
        {"id", "ok"}, {"settable", {"AXFocused"}}, {"actions", {"AXPress"}}, {"attrs", at(230, 300, 80, 30)}};
    button["attrs"].update({{"AXRole", "AXButton"},
                            {"AXTitle", "OK"},
                            {"AXFocused", false},
                            {"AXEnabled", true},
                            {"AXChildren", json::array()},
                            {"AXParent", {{"ref", "win"}}}});
    json win = {{"id", "win"},
                {"window", number},
                {"actions", {"AXRaise"}},
                {"settable", {"AXPosition", "AXSize"}},
                {"attrs", at(200, 150, 300, 200)}};
    win["attrs"].update({{"AXRole", "AXWindow"}, {"AXTitle", "contract app"}, {"AXChildren", {button}}});
    json app = {{"attrs",
                 {{"AXRole", "AXApplication"},
                  {"AXTitle", "contract"},
                  {"AXChildren", {win}},
                  {"AXWindows", {{{"ref", "win"}}}},
                  {"AXFocusedUIElement", nullptr}}}};
    std::lock_guard lock(world_.mu);
    world_.axTrees[std::to_string(pid)] = app;
    return AxApp{pid, number};
  }
  int pressesOf(int32_t pid) override {
    int n = 0;
    for (const auto& e : world_.log())
      if (e["what"] == "axAction" && e["pid"] == pid && e["action"] == "AXPress" && e["result"] == 0) ++n;
    return n;
  }
  void pauseApp(int32_t pid, bool paused) override {
    std::lock_guard lock(world_.mu);
    world_.axTrees[std::to_string(pid)]["stopped"] = paused;
  }

 private:
  sim::SimWorld world_;
  sim::SimPlatform sim_;
  uint32_t nextNumber_ = 101;
};

}  // namespace

std::unique_ptr<ContractBackend> makeSimContract() { return std::make_unique<SimContract>(); }

}  // namespace lumaric::contract
