#pragma once
// Input tests on a simulated world: the events the world logged, in a form
// that tables can spell out.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/held_input.h"
#include "sim_fixture.h"

namespace lumaric::inputtest {

// The modifier bits of the log's "flags" (docs/sim-world.md).
inline constexpr uint64_t kShiftFlag = 0x20000;
inline constexpr uint64_t kShortcutFlag = 0x100000;

// A helper on a fresh world, with nothing remembered as pressed from earlier tests.
struct InputSim : simtest::SimHelper {
  explicit InputSim(const nlohmann::json& world = nlohmann::json::object()) : SimHelper(world) {
    HeldInput::shared().reset();
  }
  Platform& os() { return h.os; }
  EventSource* src() { return h.state.src.get(); }

  std::vector<nlohmann::json> events() const { return logged("event"); }

  // Key events as "down KeyA 0x100000" or "up 'U+00E9' 0x0" for typed characters.
  std::vector<std::string> keyEvents() const {
    std::vector<std::string> out;
    for (auto& e : events()) {
      std::string s = e["type"] == "keyDown" ? "down " : e["type"] == "keyUp" ? "up " : "mouse ";
      if (e.contains("character")) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", e["character"].get<unsigned>());
        s += buf;
      } else {
        s += e.value("key", "");
      }
      char f[24];
      std::snprintf(f, sizeof f, " 0x%llx", (unsigned long long)e["flags"].get<uint64_t>());
      out.push_back(s + f);
    }
    return out;
  }

  // Pointer events as "leftMouseDown 960,270 b0 c1 f0" and
  // "scrollWheel 10,20 w1=3 w2=-3 f0".
  std::vector<std::string> mouseEvents() const {
    std::vector<std::string> out;
    for (auto& e : events()) {
      char buf[160];
      if (e["type"] == "scrollWheel")
        std::snprintf(buf, sizeof buf, "scrollWheel %g,%g w1=%d w2=%d f%llu", e["x"].get<double>(),
                      e["y"].get<double>(), e["wheel1"].get<int>(), e["wheel2"].get<int>(),
                      (unsigned long long)e["flags"].get<uint64_t>());
      else if (e.contains("x"))
        std::snprintf(buf, sizeof buf, "%s %g,%g b%d c%lld f%llu", e["type"].get<std::string>().c_str(),
                      e["x"].get<double>(), e["y"].get<double>(), e["button"].get<int>(),
                      (long long)e["clickState"].get<int64_t>(), (unsigned long long)e["flags"].get<uint64_t>());
      else
        std::snprintf(buf, sizeof buf, "%s %s", e["type"].get<std::string>().c_str(), e.value("key", "").c_str());
      out.push_back(buf);
    }
    return out;
  }
};

}  // namespace lumaric::inputtest
