#include "input/input_commands.h"

#include <vector>

#include "input/key_tables.h"
#include "platform/json_fields.h"

namespace lumaric {

namespace {
using nlohmann::json;

std::string str(const json& c, const char* key) { return jsonString(c, key).value_or(""); }

Point at(const json& c, const char* kx = "x", const char* ky = "y") {
  return {jsonNumber(c, kx).value_or(0), jsonNumber(c, ky).value_or(0)};
}

Modifiers mods(const json& c) {
  std::vector<std::string> names;
  auto it = c.find("mods");
  if (it != c.end() && it->is_array())
    for (const auto& m : *it)
      if (m.is_string()) names.push_back(m.get<std::string>());
  return modifiers(names);
}

int64_t count(const json& c) {
  int64_t n = jsonInt(c, "count").value_or(1);
  return n < 1 ? 1 : n;
}

cmd::Phase phase(const json& c) {
  auto p = jsonString(c, "phase");
  if (p == "down") return cmd::Phase::Down;
  if (p == "up") return cmd::Phase::Up;
  return cmd::Phase::None;
}
}  // namespace

std::optional<InputCommand> parseInputCommand(const json& c) {
  auto type = jsonString(c, "type");
  if (!type) return std::nullopt;
  const std::string& t = *type;
  if (t == "tap") return cmd::Tap{at(c), str(c, "button") == "right", count(c), mods(c), jsonInt(c, "probe")};
  if (t == "down") return cmd::Down{at(c)};
  if (t == "move") return cmd::Move{at(c), mods(c)};
  if (t == "up") return cmd::Up{at(c)};
  if (t == "button")
    return cmd::Button{
        at(c), jsonString(c, "button").value_or("left"), phase(c), count(c), mods(c), jsonInt(c, "probe")};
  if (t == "drag") return cmd::Drag{at(c, "x0", "y0"), at(c, "x1", "y1")};
  if (t == "scroll")
    return cmd::Scroll{at(c), jsonNumber(c, "dx").value_or(0), jsonNumber(c, "dy").value_or(0), jsonInt(c, "n") == 1};
  if (t == "key") return cmd::Key{str(c, "key"), mods(c)};
  if (t == "keyx") return cmd::KeyX{str(c, "code"), str(c, "key"), phase(c), mods(c)};
  if (t == "text") return cmd::Text{str(c, "text")};
  return cmd::Unrecognised{};
}

}  // namespace lumaric
