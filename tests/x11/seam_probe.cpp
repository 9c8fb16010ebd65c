// Calls one method of the x11 backend that no subcommand reaches yet and
// prints its result as JSON, so that the end-to-end tests can check it.
//   seam-probe front | apps | app PID | activate PID [all] | mouse
//   seam-probe nosleep          (prints the id twice, then waits for stdin to close)
//   seam-probe openurl URL | home | parent | raise WINDOW
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/x11/x11_platform.h"

using nlohmann::json;

static json appJson(const std::optional<lumaric::RunningApp>& a) {
  if (!a) return nullptr;
  json j = {{"pid", a->pid}};
  if (a->bundleId) j["bundleId"] = *a->bundleId;
  if (a->localizedName) j["name"] = *a->localizedName;
  return j;
}

int main(int argc, char** argv) {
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
  else if (cmd == "raise") answer = os.windows.raiseWindow(uint32_t(std::stoul(arg, nullptr, 0)));
  else if (cmd == "home") answer = os.system.homeDir();
  else if (cmd == "parent") answer = os.system.parentPid();
  else {
    std::cerr << "seam-probe: unknown command\n";
    return 2;
  }
  std::cout << answer.dump() << std::endl;
  return 0;
}
