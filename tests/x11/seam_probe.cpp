// Calls one method of the x11 backend that no subcommand reaches yet and
// prints its result as JSON, so that the end-to-end tests can check it.
//   seam-probe front | apps | app PID | activate PID [all] | mouse
//   seam-probe nosleep          (prints the id twice, then waits for stdin to close)
//   seam-probe openurl URL | home | parent
//   seam-probe modes            (the main display's current, original and all modes; caps.modeSwitching)
//   seam-probe switch MODE      (switches the main display, prints the result, then waits for stdin to close)
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/x11/x11_mode_guard.h"
#include "platform/x11/x11_platform.h"

using nlohmann::json;

static json appJson(const std::optional<lumaric::RunningApp>& a) {
  if (!a) return nullptr;
  json j = {{"pid", a->pid}};
  if (a->bundleId) j["bundleId"] = *a->bundleId;
  if (a->localizedName) j["name"] = *a->localizedName;
  return j;
}

static json modeJson(const std::optional<lumaric::DisplayMode>& m) {
  if (!m) return nullptr;
  return {{"id", m->id}, {"w", m->width}, {"h", m->height}, {"pw", m->pixelWidth}, {"ph", m->pixelHeight},
          {"usable", m->usableForDesktopGUI}};
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == lumaric::kModeGuardArg) return lumaric::runX11ModeGuard();
  lumaric::X11Platform x11;
  lumaric::Platform& os = x11.platform();
  const std::string cmd = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  json answer;
  if (cmd == "front") answer = appJson(os.workspace.frontmostApplication());
  else if (cmd == "apps") {
    answer = json::array();
    for (const auto& a : os.workspace.runningApplications()) answer.push_back(appJson(a));
  } else if (cmd == "app") answer = appJson(os.workspace.runningApplication(std::stoi(arg)));
  else if (cmd == "activate") answer = os.workspace.activate(std::stoi(arg), argc > 3 && std::string(argv[3]) == "all");
  else if (cmd == "mouse") {
    auto p = os.input.mouseLocation();
    answer = p ? json{{"x", p->x}, {"y", p->y}} : json(nullptr);
  } else if (cmd == "nosleep") {
    uint32_t a = os.power.preventDisplaySleep("probe"), b = os.power.preventDisplaySleep("probe");
    std::cout << json{a, b}.dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } else if (cmd == "openurl") answer = os.workspace.openURL(arg);
  else if (cmd == "modes") {
    uint32_t d = os.displays.mainDisplay();
    json all = json::array();
    for (const auto& m : os.displays.allModes(d, true)) all.push_back(modeJson(m));
    answer = {{"display", d}, {"current", modeJson(os.displays.currentMode(d))},
              {"original", modeJson(os.displays.originalMode(d))}, {"all", all},
              {"modeSwitching", os.caps.modeSwitching}};
  } else if (cmd == "switch") {
    uint32_t d = os.displays.mainDisplay();
    lumaric::DisplayMode m;
    m.id = std::stoull(arg);
    std::cout << json(os.displays.switchMode(d, m)).dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } else if (cmd == "home") answer = os.system.homeDir();
  else if (cmd == "parent") answer = os.system.parentPid();
  else {
    std::cerr << "seam-probe: unknown command\n";
    return 2;
  }
  std::cout << answer.dump() << std::endl;
  return 0;
}
