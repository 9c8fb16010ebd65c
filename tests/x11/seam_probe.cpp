// Calls one method of the x11 backend that no subcommand reaches yet and
// prints its result as JSON, so that the end-to-end tests can check it.
//   seam-probe front | apps | app PID | activate PID [all] | mouse
//   seam-probe nosleep          (prints the id twice, then waits for stdin to close)
//   seam-probe openurl URL | home | parent | raise WINDOW
//   seam-probe pasteboard       (then one command a line on stdin, one JSON answer
//                                a line: items | save | guard | unguard |
//                                paste FILE | restore | persist | caps)
#include <fstream>
#include <iostream>
#include <sstream>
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

static std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

static json itemsJson(const std::optional<std::vector<lumaric::PasteboardItem>>& items) {
  if (!items) return nullptr;
  json list = json::array();
  for (const auto& item : *items) {
    json types = json::array();
    for (const auto& [type, bytes] : item.data) types.push_back({{"type", type}, {"hex", hex(bytes)}});
    list.push_back(types);
  }
  return list;
}

// Drives the pasteboard the way the text injector does, one step a command.
static int pasteboardSession(lumaric::Platform& os) {
  lumaric::Pasteboard& pb = os.pasteboard;
  std::optional<std::vector<lumaric::PasteboardItem>> saved;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd >> arg;
    json answer;
    if (cmd == "items") answer = itemsJson(pb.items());
    else if (cmd == "save") {
      saved = pb.items();
      answer = itemsJson(saved);
    } else if (cmd == "guard") {
      pb.guardRestore(saved.value_or(std::vector<lumaric::PasteboardItem>{}));
      answer = true;
    } else if (cmd == "unguard") {
      pb.guardRestore(std::nullopt);
      answer = true;
    } else if (cmd == "paste") {
      std::ifstream f(arg, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      pb.clearContents();
      pb.declareTypes({lumaric::pbtype::kString, lumaric::pbtype::kTransient});
      answer = {pb.setString(text, lumaric::pbtype::kString), pb.setString("", lumaric::pbtype::kTransient)};
    } else if (cmd == "restore") {
      pb.clearContents();
      answer = pb.writeItems(saved.value_or(std::vector<lumaric::PasteboardItem>{}));
    } else if (cmd == "persist") {
      pb.persist();
      answer = true;
    } else if (cmd == "caps") {
      answer = os.caps.clipboard;
    } else {
      answer = {{"error", "unknown command " + cmd}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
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
  } else if (cmd == "pasteboard") {
    return pasteboardSession(os);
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
