#include "platform/sim/sim_world.h"

#include "platform/json_fields.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace lumaric::sim {
namespace {

// The largest width or height of a display mode, in points.
constexpr double kMaxModePoints = 1000000;

using nlohmann::json;

[[noreturn]] void fail(const std::string& origin, const std::string& what) { throw WorldError(origin + ": " + what); }

std::optional<uint32_t> asU32(const json& v) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xffffffffu) return uint32_t(v.get<uint64_t>());
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xffffffffLL)
    return uint32_t(v.get<int64_t>());
  return std::nullopt;
}

Rect rectOf(const json& v, const std::string& origin, const std::string& where) {
  if (!v.is_array() || v.size() != 4) fail(origin, where + " must be an array of four numbers [x, y, w, h]");
  for (auto& n : v)
    if (!n.is_number()) fail(origin, where + " must be an array of four numbers [x, y, w, h]");
  return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

Point pointOf(const json& v, const std::string& origin, const std::string& where) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    fail(origin, where + " must be an array of two numbers [x, y]");
  return {v[0].get<double>(), v[1].get<double>()};
}

uint32_t colorOf(const json& obj, uint32_t fallback, const std::string& origin, const std::string& where) {
  auto it = obj.find("color");
  if (it == obj.end()) return fallback;
  if (!it->is_string() || it->get<std::string>().size() != 6 ||
      it->get<std::string>().find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail(origin, where + ".color must be six hex digits RRGGBB");
  return uint32_t(std::stoul(it->get<std::string>(), nullptr, 16));
}

void requireObject(const json& v, const std::string& origin, const std::string& where) {
  if (!v.is_object()) fail(origin, where + " must be an object");
}

// A boolean member that may be absent.
bool boolOf(const json& obj, const char* key, bool fallback, const std::string& origin, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_boolean()) fail(origin, where + "." + key + " must be a boolean");
  return it->get<bool>();
}

std::vector<SimDisplay> displaysOf(const json& list, const std::string& origin) {
  if (!list.is_array()) fail(origin, "displays must be an array");
  std::vector<SimDisplay> out;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string where = "displays[" + std::to_string(i) + "]";
    const json& d = list[i];
    requireObject(d, origin, where);
    SimDisplay sd;
    auto id = d.contains("id") ? asU32(d["id"]) : std::nullopt;
    if (!id) fail(origin, where + ".id must be an unsigned 32-bit integer");
    sd.id = *id;
    if (!d.contains("bounds")) fail(origin, where + ".bounds is missing");
    sd.bounds = rectOf(d["bounds"], origin, where + ".bounds");
    sd.main = boolOf(d, "main", false, origin, where);
    sd.color = colorOf(d, sd.color, origin, where);
    if (d.contains("modes")) {
      if (!d["modes"].is_array()) fail(origin, where + ".modes must be an array");
      for (size_t k = 0; k < d["modes"].size(); ++k) {
        const json& m = d["modes"][k];
        std::string mw = where + ".modes[" + std::to_string(k) + "]";
        requireObject(m, origin, mw);
        SimMode sm;
        if (!m.contains("width") || !m["width"].is_number() || !m.contains("height") || !m["height"].is_number())
          fail(origin, mw + " needs numeric width and height (points)");
        // The pixel sizes default to these, as integers: keep them where an integer holds them.
        for (const char* k : {"width", "height"}) {
          double v = m[k].get<double>();
          if (!(v >= 0 && v <= kMaxModePoints))
            fail(origin, mw + "." + k + " must be between 0 and " + std::to_string(int64_t(kMaxModePoints)));
        }
        sm.width = m["width"].get<double>();
        sm.height = m["height"].get<double>();
        sm.pixelWidth = m.contains("pixelWidth") && m["pixelWidth"].is_number_integer() ? m["pixelWidth"].get<int64_t>()
                                                                                        : int64_t(sm.width);
        sm.pixelHeight = m.contains("pixelHeight") && m["pixelHeight"].is_number_integer()
                             ? m["pixelHeight"].get<int64_t>()
                             : int64_t(sm.height);
        sm.usable = boolOf(m, "usable", true, origin, mw);
        sm.id = k + 1;
        if (m.contains("id")) {
          if (!m["id"].is_number_integer() || m["id"].get<int64_t>() < 0)
            fail(origin, mw + ".id must be a non-negative integer");
          sm.id = uint64_t(m["id"].get<int64_t>());
        }
        sd.modes.push_back(sm);
      }
    }
    if (d.contains("currentMode")) {
      if (!d["currentMode"].is_number_integer() || d["currentMode"].get<int64_t>() < 0)
        fail(origin, where + ".currentMode must be the id of one of its modes");
      sd.currentMode = uint64_t(d["currentMode"].get<int64_t>());
      bool found = false;
      for (auto& m : sd.modes) found |= m.id == *sd.currentMode;
      if (!found) fail(origin, where + ".currentMode names no mode of the display");
    }
    out.push_back(std::move(sd));
  }
  return out;
}

std::optional<Size> sizeOf(const json& obj, const char* key, const std::string& origin, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
    fail(origin, where + "." + key + " must be an array of two numbers [w, h]");
  return Size{(*it)[0].get<double>(), (*it)[1].get<double>()};
}

std::vector<SimWindow> windowsOf(const json& list, const std::string& origin) {
  if (!list.is_array()) fail(origin, "windows must be an array");
  std::vector<SimWindow> out;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string where = "windows[" + std::to_string(i) + "]";
    requireObject(list[i], origin, where);
    SimWindow w;
    w.color = colorOf(list[i], w.color, origin, where);
    w.minSize = sizeOf(list[i], "minSize", origin, where);
    w.maxSize = sizeOf(list[i], "maxSize", origin, where);
    boolOf(list[i], "desktop", false, origin, where);  // read where desktop elements are left out
    w.entry = list[i];
    w.entry.erase("color");
    w.entry.erase("minSize");
    w.entry.erase("maxSize");
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<SimApp> appsOf(const json& list, const std::string& origin) {
  if (!list.is_array()) fail(origin, "apps must be an array");
  std::vector<SimApp> out;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string where = "apps[" + std::to_string(i) + "]";
    const json& a = list[i];
    requireObject(a, origin, where);
    SimApp app;
    if (!a.contains("pid") || !a["pid"].is_number_integer()) fail(origin, where + ".pid must be an integer");
    app.pid = int32_t(a["pid"].get<int64_t>());
    if (a.contains("bundleId") && a["bundleId"].is_string()) app.bundleId = a["bundleId"].get<std::string>();
    if (a.contains("name") && a["name"].is_string()) app.name = a["name"].get<std::string>();
    app.frontmost = boolOf(a, "frontmost", false, origin, where);
    app.terminal = boolOf(a, "terminal", false, origin, where);
    if (a.contains("started")) {
      if (!a["started"].is_number_integer()) fail(origin, where + ".started must be an integer");
      app.started = a["started"].get<int64_t>();
    }
    out.push_back(std::move(app));
  }
  return out;
}

}  // namespace

std::optional<uint32_t> SimWindow::number() const {
  auto it = entry.find("number");
  return it == entry.end() ? std::nullopt : asU32(*it);
}

std::optional<Rect> SimWindow::bounds() const {
  auto it = entry.find("bounds");
  if (it == entry.end() || !it->is_object()) return std::nullopt;
  auto num = [&](const char* k) {
    auto v = it->find(k);
    return v != it->end() && v->is_number() ? v->get<double>() : 0.0;
  };
  return Rect{num("X"), num("Y"), num("Width"), num("Height")};
}

Size SimWindow::bounded(Size asked) const {
  if (minSize) asked = {std::max(asked.width, minSize->width), std::max(asked.height, minSize->height)};
  if (maxSize) asked = {std::min(asked.width, maxSize->width), std::min(asked.height, maxSize->height)};
  return asked;
}

void SimWindow::setFrame(std::optional<Point> origin, std::optional<Size> size) {
  json& b = entry["bounds"];
  if (!b.is_object()) b = json::object();
  if (origin) b["X"] = origin->x, b["Y"] = origin->y;
  if (size) {
    Size s = bounded(*size);
    b["Width"] = s.width, b["Height"] = s.height;
  }
}

bool SimWindow::onScreen() const {
  auto it = entry.find("onScreen");
  return it == entry.end() || !it->is_boolean() || it->get<bool>();
}

WindowInfo SimWindow::info() const {
  WindowInfo w;
  w.number = jsonInt(entry, "number");
  w.layer = jsonInt(entry, "layer");
  if (auto b = entry.find("bounds"); b != entry.end()) w.bounds = boundsRect(*b);
  w.ownerName = jsonString(entry, "ownerName");
  w.ownerPid = jsonInt(entry, "ownerPid");
  w.name = jsonString(entry, "name");
  if (auto o = entry.find("onScreen"); o != entry.end() && o->is_boolean()) w.onScreen = o->get<bool>();
  return w;
}

SimWorld SimWorld::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot be read");
  std::stringstream ss;
  ss << in.rdbuf();
  json world;
  try {
    world = json::parse(ss.str());
  } catch (const json::parse_error& e) {
    fail(path, std::string("not valid JSON: ") + e.what());
  }
  return fromJson(world, path);
}

void SimWorld::applyChanges(const json& w, const std::string& origin) {
  static const std::set<std::string> known = {
      "displays",  "windows", "apps",     "ax",         "pasteboard", "permissions",  "locked", "session",    "pointer",
      "parentPid", "home",    "timeline", "windowList", "power",      "capabilities", "at",     "systemFocus"};
  for (auto& [k, v] : w.items())
    if (!known.count(k)) fail(origin, "unknown member \"" + k + "\"");
  if (w.contains("displays")) displays = displaysOf(w["displays"], origin);
  if (w.contains("windows")) windows = windowsOf(w["windows"], origin);
  if (w.contains("apps")) apps = appsOf(w["apps"], origin);
  if (w.contains("ax")) {
    requireObject(w["ax"], origin, "ax");
    axTrees = w["ax"];
  }
  if (w.contains("systemFocus")) {
    const json& f = w["systemFocus"];
    if (!f.is_null() && !(f.is_object() && f.size() == 2 && f.contains("pid") && f["pid"].is_number_integer() &&
                          f.contains("id") && f["id"].is_string()))
      fail(origin, "systemFocus must be null or {\"pid\": integer, \"id\": string}");
    systemFocus = f;
  }
  if (w.contains("pasteboard")) {
    if (!w["pasteboard"].is_array()) fail(origin, "pasteboard must be an array of items");
    for (auto& item : w["pasteboard"]) {
      bool ok = item.is_array();
      if (ok)
        for (auto& pair : item)
          ok = ok && pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string();
      if (!ok) fail(origin, "pasteboard items must be arrays of [type, data] string pairs");
    }
    pasteboard = w["pasteboard"];
  }
  if (w.contains("permissions")) {
    requireObject(w["permissions"], origin, "permissions");
    for (auto& [k, v] : w["permissions"].items())
      if (!v.is_boolean()) fail(origin, "permissions." + k + " must be a boolean");
    permissions.update(w["permissions"]);
  }
  if (w.contains("locked")) {
    if (w["locked"].is_null())
      locked.reset();
    else if (w["locked"].is_boolean())
      locked = w["locked"].get<bool>();
    else
      fail(origin, "locked must be a boolean or null");
  }
  if (w.contains("session")) session = w["session"];
  if (w.contains("pointer")) pointer = pointOf(w["pointer"], origin, "pointer");
  if (w.contains("parentPid")) {
    if (!w["parentPid"].is_number_integer()) fail(origin, "parentPid must be an integer");
    parentPid = int32_t(w["parentPid"].get<int64_t>());
  }
  if (w.contains("home")) {
    if (!w["home"].is_string()) fail(origin, "home must be a string");
    home = w["home"].get<std::string>();
  }
  if (w.contains("windowList")) windowListOverride = w["windowList"];
  if (w.contains("capabilities")) {
    requireObject(w["capabilities"], origin, "capabilities");
    const std::pair<const char*, bool Capabilities::*> names[] = {
        {"displayCapture", &Capabilities::displayCapture},     {"windowCapture", &Capabilities::windowCapture},
        {"globalWindowList", &Capabilities::globalWindowList}, {"pointerLocation", &Capabilities::pointerLocation},
        {"inputInjection", &Capabilities::inputInjection},     {"accessibility", &Capabilities::accessibility},
        {"modeSwitching", &Capabilities::modeSwitching},       {"clipboard", &Capabilities::clipboard}};
    for (auto& item : w["capabilities"].items()) {
      const std::string& k = item.key();  // a plain name: lambdas capture no structured bindings in clang 14
      const json& v = item.value();
      auto it = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return k == n.first; });
      if (it == std::end(names)) fail(origin, "capabilities has no member \"" + k + "\"");
      if (!v.is_boolean()) fail(origin, "capabilities." + k + " must be a boolean");
      caps.*(it->second) = v.get<bool>();
    }
  }
  if (w.contains("power")) {
    requireObject(w["power"], origin, "power");
    boolOf(w["power"], "assertionFails", false, origin, "power");
    if (auto e = w["power"].find("modeSwitchError"); e != w["power"].end() && !e->is_number_integer())
      fail(origin, "power.modeSwitchError must be an integer");
    power = w["power"];
  }
  ++damage;
}

SimWorld SimWorld::fromJson(const json& w, const std::string& origin) {
  if (!w.is_object()) fail(origin, "the world must be a JSON object");
  SimWorld world;
  world.origin_ = origin;
  if (w.contains("at")) fail(origin, "\"at\" belongs in timeline entries");
  world.applyChanges(w, origin);
  if (w.contains("timeline")) {
    if (!w["timeline"].is_array()) fail(origin, "timeline must be an array");
    int64_t last = -1;
    for (size_t i = 0; i < w["timeline"].size(); ++i) {
      const json& step = w["timeline"][i];
      std::string where = origin + ": timeline[" + std::to_string(i) + "]";
      if (!step.is_object() || !step.contains("at") || !step["at"].is_number_integer())
        throw WorldError(where + " must be an object with an integer \"at\" (milliseconds)");
      if (step.contains("timeline")) throw WorldError(where + " cannot hold a timeline");
      if (step["at"].get<int64_t>() < last) throw WorldError(where + " is earlier than the step before it");
      last = step["at"].get<int64_t>();
      // Check the step now, so a bad one is reported at load time.
      SimWorld probe;
      probe.applyChanges(step, where);
      world.timeline_.push_back(step);
    }
  }
  return world;
}

int64_t SimWorld::nowMs() const {
  std::lock_guard<std::recursive_mutex> lock(mu);
  return clockMs_;
}

void SimWorld::advanceMs(int64_t ms) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (ms > 0) clockMs_ += ms;
  while (nextStep_ < timeline_.size() && timeline_[nextStep_]["at"].get<int64_t>() <= clockMs_) {
    applyChanges(timeline_[nextStep_], origin_);
    ++nextStep_;
  }
  if (onSleep) onSleep(*this);
}

bool SimWorld::timelineDone() const {
  std::lock_guard<std::recursive_mutex> lock(mu);
  return nextStep_ >= timeline_.size();
}

void SimWorld::record(const std::string& what, json fields) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  json line = {{"t", clockMs_}, {"what", what}};
  if (fields.is_object()) line.update(fields);
  log_.push_back(line);
  if (logFile_) {
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), logFile_);
    std::fflush(logFile_);
  }
}

std::vector<json> SimWorld::log() const {
  std::lock_guard<std::recursive_mutex> lock(mu);
  return log_;
}

bool SimWorld::setLogFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  logFile_ = std::fopen(path.c_str(), "a");
  return logFile_ != nullptr;
}

SimWorld::SimWorld(SimWorld&& o) noexcept { *this = std::move(o); }

SimWorld& SimWorld::operator=(SimWorld&& o) noexcept {
  displays = std::move(o.displays);
  windows = std::move(o.windows);
  apps = std::move(o.apps);
  axTrees = std::move(o.axTrees);
  systemFocus = std::move(o.systemFocus);
  pasteboard = std::move(o.pasteboard);
  permissions = std::move(o.permissions);
  locked = o.locked;
  session = std::move(o.session);
  pointer = o.pointer;
  parentPid = o.parentPid;
  damage = o.damage;
  home = std::move(o.home);
  caps = o.caps;
  windowListOverride = std::move(o.windowListOverride);
  power = std::move(o.power);
  onSleep = std::move(o.onSleep);
  clockMs_ = o.clockMs_;
  log_ = std::move(o.log_);
  logFile_ = o.logFile_;
  o.logFile_ = nullptr;
  timeline_ = std::move(o.timeline_);
  nextStep_ = o.nextStep_;
  origin_ = std::move(o.origin_);
  return *this;
}

SimWorld::~SimWorld() {
  if (logFile_) std::fclose(logFile_);
}

}  // namespace lumaric::sim
