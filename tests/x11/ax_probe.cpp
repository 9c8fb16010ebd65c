// Drives the x11 accessibility backend for the end-to-end tests: one JSON
// command a line on standard input, one JSON answer a line on standard output.
//   ax-probe PID
// Elements are named by a path of "AXChildren" indices from the application
// element of PID ([] is the application itself).
//   {"op":"caps"}                         -> {"accessibility":BOOL}
//   {"op":"get","path":[..],"attr":NAME}  -> {"err":E,"value":V}
//   {"op":"names","path":[..]}            -> {"names":[..]} or {"names":null}
//   {"op":"settable","path":[..],"attr":NAME} -> {"settable":BOOL|null}
//   {"op":"set","path":[..],"attr":NAME,"value":V} -> {"err":E}
//   {"op":"action","path":[..],"action":NAME} -> {"err":E}
//   {"op":"tree","depth":N}               -> {"tree":NODE} (role, subrole, title, frame, kids)
//   {"op":"find","role":R[,"subrole":S][,"title":T]} -> {"path":[..]|null}
//   {"op":"at","x":X,"y":Y}               -> {"role":..,"title":..,"frame":..}|{"none":true}
//   {"op":"window","path":[..]}           -> {"number":N|null}
//   {"op":"focus"}                        -> the system-wide focused element's role and title
//   {"op":"time","path":[..],"attr":NAME} -> {"ms":REAL,"err":E}
// E: the AxError by name ("Success", "CannotComplete", ...); "no element"
// when the path leads nowhere.
// Values: strings, numbers, booleans as JSON; {"point":[x,y]}, {"size":[w,h]},
// {"range":[loc,len]}, {"element":{"role":..,"title":..}}, arrays of those.
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ax_value_json.h"
#include "platform/linux/accessibility_map.h"
#include "platform/x11/x11_platform.h"

using nlohmann::json;
using namespace lumaric;

namespace {

Accessibility* ax = nullptr;
std::map<std::string, AxElement> held;  // elements found by path, kept for later commands

std::string str(const AxElement& e, const char* name) {
  AxResult r = ax->copyAttribute(e, name);
  const std::string* s = r.value ? r.value->get<std::string>() : nullptr;
  return s ? *s : "";
}

json frameOf(const AxElement& e) {
  AxResult p = ax->copyAttribute(e, "AXPosition"), s = ax->copyAttribute(e, "AXSize");
  const Point* pt = p.value ? p.value->get<Point>() : nullptr;
  const Size* sz = s.value ? s.value->get<Size>() : nullptr;
  if (!pt || !sz) return nullptr;
  return {pt->x, pt->y, sz->width, sz->height};
}

json brief(const AxElement& e) {
  return {{"role", str(e, "AXRole")},
          {"subrole", str(e, "AXSubrole")},
          {"title", str(e, "AXTitle")},
          {"frame", frameOf(e)}};
}

json errName(AxError e) {
  switch (e) {
    case AxError::Success:
      return "Success";
    case AxError::Failure:
      return "Failure";
    case AxError::IllegalArgument:
      return "IllegalArgument";
    case AxError::InvalidElement:
      return "InvalidElement";
    case AxError::CannotComplete:
      return "CannotComplete";
    case AxError::AttributeUnsupported:
      return "AttributeUnsupported";
    case AxError::ActionUnsupported:
      return "ActionUnsupported";
    case AxError::NoValue:
      return "NoValue";
    case AxError::ApiDisabled:
      return "ApiDisabled";
  }
  return "unknown";
}

const json kNoElement = "no element";

json toJson(const AxValue& v) {
  return axValueToJson(v, [](const AxElement& x) { return x ? brief(x) : json(nullptr); });
}

AxValue fromJson(const json& j) {
  if (j.is_boolean()) return {j.get<bool>()};
  if (j.is_number_integer()) return {j.get<int64_t>()};
  if (j.is_number()) return {j.get<double>()};
  if (j.is_string()) return {j.get<std::string>()};
  if (j.contains("point")) return {Point{j["point"][0], j["point"][1]}};
  if (j.contains("size")) return {Size{j["size"][0], j["size"][1]}};
  if (j.contains("range")) return {AxRange{j["range"][0], j["range"][1]}};
  return {AxOpaque{"?"}};
}

std::vector<AxElement> children(const AxElement& e) {
  std::vector<AxElement> out;
  AxResult r = ax->copyAttribute(e, "AXChildren");
  if (auto* a = r.value ? r.value->get<AxArray>() : nullptr)
    for (auto& v : *a)
      if (auto* k = v.get<AxElement>()) out.push_back(*k);
  return out;
}

std::optional<AxElement> at(const AxElement& app, const json& path) {
  if (auto it = held.find(path.dump()); it != held.end()) return it->second;
  AxElement e = app;
  for (auto& i : path) {
    auto kids = children(e);
    size_t n = i.get<size_t>();
    if (n >= kids.size()) return std::nullopt;
    e = kids[n];
  }
  held[path.dump()] = e;
  return e;
}

json tree(const AxElement& e, int depth) {
  json j = brief(e);
  if (depth > 0) {
    json kids = json::array();
    for (auto& k : children(e)) kids.push_back(tree(k, depth - 1));
    j["kids"] = kids;
  }
  return j;
}

bool matches(const AxElement& e, const json& want) {
  if (want.contains("role") && str(e, "AXRole") != want["role"]) return false;
  if (want.contains("subrole") && str(e, "AXSubrole") != want["subrole"]) return false;
  if (want.contains("title") && str(e, "AXTitle") != want["title"]) return false;
  return true;
}

std::optional<json> find(const AxElement& e, const json& want, json path, int depth) {
  if (matches(e, want) && !path.empty()) {
    held[path.dump()] = e;
    return path;
  }
  if (depth > 30) return std::nullopt;
  auto kids = children(e);
  for (size_t i = 0; i < kids.size(); ++i) {
    json p = path;
    p.push_back(i);
    if (auto f = find(kids[i], want, p, depth + 1)) return f;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--table") {
    // The attribute table as docs/accessibility.md has it.
    for (const auto& r : atspi::attributeTable()) std::cout << "| \"" << r.name << "\" | " << r.source << " |\n";
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: ax-probe PID\n";
    return 1;
  }
  X11Platform x11;
  Platform& os = x11.platform();
  ax = &os.ax;
  AxElement app = ax->applicationElement(std::stoi(argv[1]));
  std::string line;
  while (std::getline(std::cin, line)) {
    json cmd = json::parse(line, nullptr, false);
    json out;
    std::string op = cmd.is_object() ? cmd.value("op", "") : "";
    auto el = [&]() { return at(app, cmd.value("path", json::array())); };
    if (op == "caps") {
      out = {{"accessibility", os.caps.accessibility}};
    } else if (op == "get") {
      if (auto e = el()) {
        AxResult r = ax->copyAttribute(*e, cmd["attr"].get<std::string>());
        out = {{"err", errName(r.err)}, {"value", r.value ? toJson(*r.value) : json(nullptr)}};
      } else {
        out = {{"missing", true}};
      }
    } else if (op == "time") {
      auto e = el();
      auto t0 = std::chrono::steady_clock::now();
      std::optional<AxResult> r;
      if (e) r = ax->copyAttribute(*e, cmd["attr"].get<std::string>());
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      out = {{"ms", ms}, {"err", r ? errName(r->err) : kNoElement}};
    } else if (op == "names") {
      auto e = el();
      auto names = e ? ax->attributeNames(*e) : std::nullopt;
      out = {{"names", names ? json(*names) : json(nullptr)}};
    } else if (op == "settable") {
      auto e = el();
      auto s = e ? ax->isSettable(*e, cmd["attr"].get<std::string>()) : std::nullopt;
      out = {{"settable", s ? json(*s) : json(nullptr)}};
    } else if (op == "set") {
      auto e = el();
      out = {{"err",
              e ? errName(ax->setAttribute(*e, cmd["attr"].get<std::string>(), fromJson(cmd["value"]))) : kNoElement}};
    } else if (op == "action") {
      auto e = el();
      out = {{"err", e ? errName(ax->performAction(*e, cmd["action"].get<std::string>())) : kNoElement}};
    } else if (op == "tree") {
      out = {{"tree", tree(app, cmd.value("depth", 3))}};
    } else if (op == "find") {
      auto p = find(app, cmd, json::array(), 0);
      out = {{"path", p ? *p : json(nullptr)}};
    } else if (op == "at") {
      auto e = ax->elementAtPosition(app, cmd["x"].get<float>(), cmd["y"].get<float>());
      out = e ? brief(*e) : json{{"none", true}};
    } else if (op == "window") {
      auto e = el();
      auto n = e ? ax->windowNumber(*e) : std::nullopt;
      out = {{"number", n ? json(*n) : json(nullptr)}};
    } else if (op == "focus") {
      auto sw = ax->systemWideElement();
      if (!sw) {
        out = {{"err", kNoElement}};
      } else {
        AxResult r = ax->copyAttribute(*sw, "AXFocusedUIElement");
        const AxElement* f = Accessibility::asElement(r.value);
        out = f ? brief(*f) : json{{"err", errName(r.err)}};
      }
    } else {
      out = {{"error", "unknown op"}};
    }
    std::cout << out.dump() << std::endl;
  }
  held.clear();
  return 0;
}
