// Calls one method of the x11 backend that no subcommand reaches yet and
// prints its result as JSON, so that the end-to-end tests can check it.
//   seam-probe front | apps | app PID | activate PID [all] | mouse
//   seam-probe nosleep          (prints the id twice, then waits for stdin to close)
//   seam-probe openurl URL | home | parent | raise WINDOW
//   seam-probe pasteboard       (then one command a line on stdin, one JSON answer
//                                a line: items | save | guard | unguard |
//                                paste FILE | restore | persist | caps)
//   seam-probe post             (one input event as JSON a line on stdin; prints
//                                {"ok":BOOL} a line; "source" first tells
//                                whether createEventSource gave one)
// Event JSON: {"type":"LeftMouseDown","x":10,"y":20,"button":0,
//   "clickCount":2,"flags":262144,"key":"KeyA","character":233,
//   "scrollY":120,"scrollX":0}; {"sleep":MS} pauses instead.
//   seam-probe modes            (the main display's current, original and all modes; caps.modeSwitching)
//   seam-probe switch MODE      (switches the main display, prints the result, then waits for stdin to close)
//   seam-probe list-guard WINDOW (adds WINDOW to _LUMARIC_MODE_GUARDS, as a guard lists itself; prints the list)
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/linux/guard_process.h"
#include "platform/x11/x11_guard_roles.h"
#include "platform/x11/x11_mode_switch.h"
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
    if (cmd == "items")
      answer = itemsJson(pb.items());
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

// The event JSON above, in the names and flag bits the helper's event log
// uses (docs/sim-world.md), as a seam event.
static bool parseEvent(const json& j, lumaric::InputEvent& ev) {
  using namespace lumaric;
  struct Kind {
    MouseButton button;
    PointerPhase phase;
  };
  static const std::map<std::string, Kind> pointer = {
      {"MouseMoved", {MouseButton::None, PointerPhase::Move}},
      {"LeftMouseDown", {MouseButton::Left, PointerPhase::Press}},
      {"LeftMouseUp", {MouseButton::Left, PointerPhase::Release}},
      {"RightMouseDown", {MouseButton::Right, PointerPhase::Press}},
      {"RightMouseUp", {MouseButton::Right, PointerPhase::Release}},
      {"LeftMouseDragged", {MouseButton::Left, PointerPhase::Drag}},
      {"RightMouseDragged", {MouseButton::Right, PointerPhase::Drag}},
      {"OtherMouseDown", {MouseButton::Middle, PointerPhase::Press}},
      {"OtherMouseUp", {MouseButton::Middle, PointerPhase::Release}},
      {"OtherMouseDragged", {MouseButton::Middle, PointerPhase::Drag}},
  };
  const std::string type = j.value("type", "");
  const Point at{j.value("x", 0.0), j.value("y", 0.0)};
  const uint64_t flags = j.value("flags", uint64_t(0));
  Modifiers mods;
  for (auto [bit, m] : {std::pair{0x20000u, Modifier::Shift}, std::pair{0x40000u, Modifier::Control},
                        std::pair{0x80000u, Modifier::Alt}, std::pair{0x100000u, Modifier::Shortcut}})
    if (flags & bit) mods.add(m);
  if (auto k = pointer.find(type); k != pointer.end()) {
    // Of the "Other" buttons only the centre one (button 2) has a name.
    if (k->second.button == MouseButton::Middle && j.value("button", 0) != 2) return false;
    ev = PointerEvent{k->second.button, k->second.phase, at, j.value("clickCount", int64_t(1)), mods};
  } else if (type == "KeyDown" || type == "KeyUp") {
    KeyEvent key{j.value("key", ""), type == "KeyDown" ? KeyPhase::Press : KeyPhase::Release, mods};
    if (j.contains("character")) key.key = char32_t(j["character"].get<uint32_t>());
    ev = key;
  } else if (type == "ScrollWheel") {
    ev = ScrollEvent{at, j.value("scrollY", 0), j.value("scrollX", 0)};
  } else {
    return false;
  }
  return true;
}

// Posts events read from stdin, one a line, answering each.
static int postLoop(lumaric::Platform& os) {
  auto src = os.input.createEventSource();
  std::cout << json{{"source", bool(src)}, {"inputInjection", os.caps.inputInjection}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("sleep")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(j["sleep"].get<int>()));
      std::cout << json{{"ok", true}}.dump() << std::endl;
      continue;
    }
    lumaric::InputEvent ev;
    bool ok = j.is_object() && parseEvent(j, ev) && os.input.post(src.get(), ev);
    std::cout << json{{"ok", ok}}.dump() << std::endl;
  }
  return 0;
}

static json modeJson(const std::optional<lumaric::DisplayMode>& m) {
  if (!m) return nullptr;
  return {{"id", m->id},         {"w", m->width},        {"h", m->height},
          {"pw", m->pixelWidth}, {"ph", m->pixelHeight}, {"usable", m->usableForDesktopGUI}};
}

int main(int argc, char** argv) {
  if (auto status = lumaric::guard::dispatch(argc, argv, lumaric::x11GuardRoles())) return *status;
  lumaric::X11Platform x11;
  lumaric::Platform& os = x11.platform();
  const std::string cmd = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  json answer;
  if (cmd == "front")
    answer = appJson(os.workspace.frontmostApplication());
  else if (cmd == "apps") {
    answer = json::array();
    for (const auto& a : os.workspace.runningApplications()) answer.push_back(appJson(a));
  } else if (cmd == "app")
    answer = appJson(os.workspace.runningApplication(std::stoi(arg)));
  else if (cmd == "activate")
    answer = os.workspace.activate(std::stoi(arg), argc > 3 && std::string(argv[3]) == "all");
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
  } else if (cmd == "post") {
    return postLoop(os);
  } else if (cmd == "openurl")
    answer = os.workspace.openURL(arg);
  else if (cmd == "raise")
    answer = os.windows.raiseWindow(uint32_t(std::stoul(arg, nullptr, 0)));
  else if (cmd == "modes") {
    uint32_t d = os.displays.mainDisplay();
    json all = json::array();
    for (const auto& m : os.displays.allModes(d, true)) all.push_back(modeJson(m));
    answer = {{"display", d},
              {"current", modeJson(os.displays.currentMode(d))},
              {"original", modeJson(os.displays.originalMode(d))},
              {"all", all},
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
  } else if (cmd == "list-guard") {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    {
      lumaric::x11modes::ServerGrab grab(c);
      auto guards = lumaric::x11modes::readGuards(c, root);
      guards.push_back(uint32_t(std::stoul(arg, nullptr, 0)));
      lumaric::x11modes::writeGuards(c, root, guards);
    }
    answer = lumaric::x11modes::readGuards(c, root);
    xcb_disconnect(c);
  } else if (cmd == "home")
    answer = os.system.homeDir();
  else if (cmd == "parent")
    answer = os.system.parentPid();
  else {
    std::cerr << "seam-probe: unknown command\n";
    return 2;
  }
  std::cout << answer.dump() << std::endl;
  return 0;
}
