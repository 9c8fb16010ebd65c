#include "platform/sim/sim_ax.h"

#include <utility>

#include "platform/ax_value_json.h"

namespace lumaric::sim {
namespace {

using nlohmann::json;

struct SimElement : AxElementHandle {
  SimElement(int32_t p, std::string ptr) : pid(p), path(std::move(ptr)) {}
  int32_t pid;
  std::string path;  // JSON pointer of the element inside the application's tree
};

const SimElement* simElement(const AxElement& el) { return dynamic_cast<const SimElement*>(el.get()); }

// The desktop as a whole, apart from any application's tree.
struct SimSystemWide : AxElementHandle {};

bool isSystemWide(const AxElement& el) { return dynamic_cast<const SimSystemWide*>(el.get()) != nullptr; }

bool isElementNode(const json& v) { return v.is_object() && v.contains("attrs"); }

// World files and the log write results as the numbers macOS gives them
// (`{"error": -25204}`, `"result": 0`).
constexpr std::pair<AxError, int> kCodes[] = {
    {AxError::Success, 0},
    {AxError::Failure, -25200},
    {AxError::IllegalArgument, -25201},
    {AxError::InvalidElement, -25202},
    {AxError::CannotComplete, -25204},
    {AxError::AttributeUnsupported, -25205},
    {AxError::ActionUnsupported, -25206},
    {AxError::ApiDisabled, -25211},
    {AxError::NoValue, -25212},
};

int codeOf(AxError e) {
  for (auto [kind, code] : kCodes)
    if (kind == e) return code;
  return -25200;  // not reached: the table has every kind
}

// A number no kind has is a failure of no other kind.
AxError errorOf(int64_t code) {
  for (auto [kind, c] : kCodes)
    if (c == code) return kind;
  return AxError::Failure;
}

std::string escapeToken(const std::string& k) {
  std::string out;
  for (char c : k) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Finds an element by its "id" anywhere in the tree; returns its JSON pointer.
std::optional<std::string> findId(const json& node, const std::string& id, const std::string& path) {
  if (isElementNode(node) && node.contains("id") && node["id"] == id) return path;
  if (node.is_object()) {
    for (auto& [k, v] : node.items())
      if (auto p = findId(v, id, path + "/" + escapeToken(k))) return p;
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i)
      if (auto p = findId(node[i], id, path + "/" + std::to_string(i))) return p;
  }
  return std::nullopt;
}

std::optional<Rect> frameOf(const json& n) {
  if (!isElementNode(n)) return std::nullopt;
  const json& a = n["attrs"];
  auto p = a.find("AXPosition");
  auto s = a.find("AXSize");
  if (p == a.end() || s == a.end() || !p->contains("point") || !s->contains("size")) return std::nullopt;
  const json& pt = (*p)["point"];
  const json& sz = (*s)["size"];
  if (!pt.is_array() || pt.size() != 2 || !sz.is_array() || sz.size() != 2) return std::nullopt;
  return Rect{pt[0].get<double>(), pt[1].get<double>(), sz[0].get<double>(), sz[1].get<double>()};
}

// The deepest element under `node` whose frame contains the point.
std::optional<std::string> deepestAt(const json& node, const std::string& path, Point p) {
  if (!isElementNode(node)) return std::nullopt;
  auto kids = node["attrs"].find("AXChildren");
  if (kids != node["attrs"].end() && kids->is_array()) {
    for (size_t i = 0; i < kids->size(); ++i) {
      std::string kp = path + "/attrs/AXChildren/" + std::to_string(i);
      const json& k = (*kids)[i];
      auto f = frameOf(k);
      if (f && f->contains(p)) {
        if (auto deeper = deepestAt(k, kp, p)) return deeper;
        return kp;
      }
      if (!f)
        if (auto deeper = deepestAt(k, kp, p)) return deeper;
    }
  }
  return std::nullopt;
}

}  // namespace

nlohmann::json axValueToJson(const AxValue& v) {
  return lumaric::axValueToJson(v, [](const AxElement& x) -> json {
    auto* e = dynamic_cast<const SimElement*>(x.get());
    return e ? e->path : "";
  });
}

AxElement SimAccessibility::applicationElement(int32_t pid) { return std::make_shared<SimElement>(pid, ""); }

json* SimAccessibility::node(const AxElement& el, AxError& error) {
  auto* e = simElement(el);
  if (!e) {
    error = AxError::IllegalArgument;
    return nullptr;
  }
  if (!world_.permissions.value("ax", true)) {
    error = AxError::ApiDisabled;
    return nullptr;
  }
  std::string key = std::to_string(e->pid);
  if (!world_.axTrees.contains(key)) {
    error = AxError::CannotComplete;
    return nullptr;
  }
  json& tree = world_.axTrees[key];
  // A stopped application answers nothing: every call on it gives up.
  if (tree.is_object() && tree.value("stopped", false)) {
    error = AxError::CannotComplete;
    return nullptr;
  }
  json::json_pointer ptr(e->path);
  if (!tree.contains(ptr) || !isElementNode(tree[ptr])) {
    error = AxError::InvalidElement;
    return nullptr;
  }
  return &tree[ptr];
}

AxValue SimAccessibility::toValue(int32_t pid, const json& v, const std::string& path) {
  if (v.is_boolean()) return {v.get<bool>()};
  if (v.is_number_integer()) return {v.get<int64_t>()};
  if (v.is_number()) return {v.get<double>()};
  if (v.is_string()) return {v.get<std::string>()};
  if (v.is_array()) {
    AxArray a;
    for (size_t i = 0; i < v.size(); ++i) a.push_back(toValue(pid, v[i], path + "/" + std::to_string(i)));
    return {a};
  }
  if (isElementNode(v)) return {AxElement(std::make_shared<SimElement>(pid, path))};
  if (v.is_object()) {
    auto nums = [&](const char* k, size_t n) {
      auto& a = v[k];
      bool ok = a.is_array() && a.size() == n;
      for (size_t i = 0; ok && i < n; ++i) ok = a[i].is_number();
      return ok;
    };
    if (v.contains("point") && nums("point", 2))
      return {Point{v["point"][0].get<double>(), v["point"][1].get<double>()}};
    if (v.contains("size") && nums("size", 2)) return {Size{v["size"][0].get<double>(), v["size"][1].get<double>()}};
    if (v.contains("rect") && nums("rect", 4))
      return {Rect{v["rect"][0].get<double>(), v["rect"][1].get<double>(), v["rect"][2].get<double>(),
                   v["rect"][3].get<double>()}};
    if (v.contains("range") && nums("range", 2))
      return {AxRange{v["range"][0].get<int64_t>(), v["range"][1].get<int64_t>()}};
    if (v.contains("ref") && v["ref"].is_string()) {
      std::string key = std::to_string(pid);
      if (auto p = findId(world_.axTrees[key], v["ref"].get<std::string>(), ""))
        return {AxElement(std::make_shared<SimElement>(pid, *p))};
    }
    if (v.contains("opaque") && v["opaque"].is_string()) return {AxOpaque{v["opaque"].get<std::string>()}};
  }
  return {AxOpaque{"unknown"}};
}

std::optional<AxElement> SimAccessibility::systemWideElement() {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  if (!world_.systemFocus) return std::nullopt;
  return AxElement(std::make_shared<SimSystemWide>());
}

AxResult SimAccessibility::systemWideAttribute(const std::string& name) {
  if (!world_.permissions.value("ax", true)) return {AxError::ApiDisabled, std::nullopt};
  if (name != "AXFocusedUIElement") return {AxError::AttributeUnsupported, std::nullopt};
  const json* f = world_.systemFocus ? &*world_.systemFocus : nullptr;
  if (!f || f->is_null()) return {AxError::NoValue, std::nullopt};
  int32_t pid = int32_t((*f)["pid"].get<int64_t>());
  std::string key = std::to_string(pid);
  if (!world_.axTrees.contains(key)) return {AxError::NoValue, std::nullopt};
  auto path = findId(world_.axTrees[key], (*f)["id"].get<std::string>(), "");
  if (!path) return {AxError::NoValue, std::nullopt};
  return {AxError::Success, AxValue{AxElement(std::make_shared<SimElement>(pid, *path))}};
}

AxResult SimAccessibility::copyAttribute(const AxElement& el, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  if (isSystemWide(el)) return systemWideAttribute(name);
  AxError error = AxError::Success;
  json* n = node(el, error);
  if (!n) return {error, std::nullopt};
  auto& attrs = (*n)["attrs"];
  auto it = attrs.find(name);
  if (it == attrs.end()) return {AxError::AttributeUnsupported, std::nullopt};
  if (it->is_null()) return {AxError::NoValue, std::nullopt};
  if (it->is_object() && it->contains("error") && (*it)["error"].is_number_integer())
    return {errorOf((*it)["error"].get<int64_t>()), std::nullopt};
  auto* e = simElement(el);
  return {AxError::Success, toValue(e->pid, *it, e->path + "/attrs/" + escapeToken(name))};
}

std::optional<std::vector<std::string>> SimAccessibility::attributeNames(const AxElement& el) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  if (isSystemWide(el)) return std::vector<std::string>{"AXFocusedUIElement"};
  AxError error = AxError::Success;
  json* n = node(el, error);
  if (!n) return std::nullopt;
  std::vector<std::string> names;
  for (auto& [k, v] : (*n)["attrs"].items()) names.push_back(k);
  return names;
}

std::optional<bool> SimAccessibility::isSettable(const AxElement& el, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  AxError error = AxError::Success;
  json* n = node(el, error);
  if (!n) return std::nullopt;
  auto s = n->find("settable");
  if (s == n->end() || !s->is_array()) return false;
  for (auto& x : *s)
    if (x == name) return true;
  return false;
}

AxError SimAccessibility::setAttribute(const AxElement& el, const std::string& name, const AxValue& value) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  auto* e = simElement(el);
  json logged = {
      {"pid", e ? e->pid : 0}, {"element", e ? e->path : ""}, {"attr", name}, {"value", axValueToJson(value)}};
  AxError error = AxError::Success;
  json* n = node(el, error);
  if (n) {
    bool settable = isSettable(el, name).value_or(false);
    error = settable ? AxError::Success : AxError::AttributeUnsupported;
    if (settable) {
      AxValue applied = value;
      // A window element moved or resized moves its window-list entry too;
      // a size outside the window's size hints ends within them, in both.
      auto win = n->find("window");
      if ((name == "AXPosition" || name == "AXSize") && win != n->end() && win->is_number_integer()) {
        for (auto& w : world_.windows) {
          if (w.number() != win->get<uint32_t>()) continue;
          std::optional<Point> origin;
          std::optional<Size> size;
          if (auto* p = value.get<Point>()) origin = *p;
          if (auto* s = value.get<Size>()) size = *s, applied = AxValue{w.bounded(*s)};
          w.setFrame(origin, size);
          ++world_.damage;
        }
      }
      if (!value.is<AxElement>() && !value.is<AxArray>()) (*n)["attrs"][name] = axValueToJson(applied);
      // The element given the focus becomes its application's focused element.
      const bool* on = value.get<bool>();
      if (name == "AXFocused" && on && *on && n->contains("id") && e) {
        json& root = world_.axTrees[std::to_string(e->pid)];
        if (root.contains("attrs")) root["attrs"]["AXFocusedUIElement"] = {{"ref", (*n)["id"]}};
      }
    }
  }
  logged["result"] = codeOf(error);
  world_.record("axSet", logged);
  return error;
}

AxError SimAccessibility::performAction(const AxElement& el, const std::string& action) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  auto* e = simElement(el);
  AxError error = AxError::Success;
  json* n = node(el, error);
  if (n) {
    error = AxError::ActionUnsupported;
    auto acts = n->find("actions");
    if (acts != n->end() && acts->is_array())
      for (auto& a : *acts)
        if (a == action) error = AxError::Success;
  }
  world_.record(
      "axAction",
      {{"pid", e ? e->pid : 0}, {"element", e ? e->path : ""}, {"action", action}, {"result", codeOf(error)}});
  return error;
}

std::optional<AxElement> SimAccessibility::elementAtPosition(const AxElement& app, float x, float y) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  AxError error = AxError::Success;
  json* n = node(app, error);
  if (!n) return std::nullopt;
  auto* e = simElement(app);
  auto hit = deepestAt(*n, e->path, Point{x, y});
  if (!hit) return std::nullopt;
  return AxElement(std::make_shared<SimElement>(e->pid, *hit));
}

std::optional<uint32_t> SimAccessibility::windowNumber(const AxElement& window) {
  std::lock_guard<std::recursive_mutex> lock(world_.mu);
  AxError error = AxError::Success;
  json* n = node(window, error);
  if (!n) return std::nullopt;
  auto w = n->find("window");
  if (w == n->end() || !w->is_number_integer() || w->get<int64_t>() < 0 || w->get<int64_t>() > 0xffffffffLL)
    return std::nullopt;
  return w->get<uint32_t>();
}

}  // namespace lumaric::sim
