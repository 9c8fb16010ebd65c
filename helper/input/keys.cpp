#include "input/keys.h"

#include "input/held_input.h"
#include "utf8_text.h"

namespace lumaric {

namespace {
constexpr int64_t kTypingPauseMs = 3;  // after each typed UTF-16 unit

std::optional<uint16_t> find(const KeyTable& t, std::string_view name) {
  auto it = t.find(std::string(name));
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> findKeyName(std::string_view key) {
  if (auto c = find(keyCodeTable(), key)) return c;
  return find(keyCodeTable(), encodeUtf8(toLower(decodeUtf8(key))));
}

// One key event of a table key; skipped when the code has no name (none of
// the tables' codes lacks one).
void postCode(Platform& os, EventSource* src, uint16_t code, bool down, Modifiers mods) {
  auto name = codeName(code);
  if (!name) return;
  HeldInput::shared().post(os.input, src, KeyEvent{*name, down ? KeyPhase::Press : KeyPhase::Release, mods});
}

void typeScalars(Platform& os, EventSource* src, std::u32string_view scalars) {
  for (char32_t c : scalars) {
    HeldInput::shared().post(os.input, src, KeyEvent{c, KeyPhase::Press, {}});
    HeldInput::shared().post(os.input, src, KeyEvent{c, KeyPhase::Release, {}});
    os.system.sleepMs(kTypingPauseMs * utf16Units(c));
  }
}
}  // namespace

const KeyTable& keyCodeTable() {
  static const KeyTable t = buildKeyCodes();
  return t;
}

const KeyTable& physCodeTable() {
  static const KeyTable t = buildPhysCodes(keyCodeTable());
  return t;
}

const std::unordered_map<uint16_t, std::string>& codeNames() {
  static const std::unordered_map<uint16_t, std::string> names = [] {
    std::unordered_map<uint16_t, std::string> m;
    for (const auto& [name, code] : physCodeTable()) m.emplace(code, name);
    return m;
  }();
  return names;
}

std::optional<std::string> codeName(uint16_t code) {
  auto it = codeNames().find(code);
  if (it == codeNames().end()) return std::nullopt;
  return it->second;
}

void postKey(Platform& os, EventSource* src, std::string_view key, Modifiers mods) {
  if (auto code = findKeyName(key)) {
    postCode(os, src, *code, true, mods);
    postCode(os, src, *code, false, mods);
    return;
  }
  if (key.empty()) return;
  typeScalars(os, src, decodeUtf8(key));
}

void postPhysKey(Platform& os, EventSource* src, std::string_view code, std::string_view key, bool down,
                 Modifiers mods) {
  auto vk = find(physCodeTable(), code);
  if (!vk) vk = findKeyName(key);
  if (vk) {
    postCode(os, src, *vk, down, mods);
    return;
  }
  if (!down) return;
  std::u32string scalars = decodeUtf8(key);
  if (graphemeCount(scalars) == 1) typeScalars(os, src, scalars);
}

void typeText(Platform& os, EventSource* src, std::string_view text) { typeScalars(os, src, decodeUtf8(text)); }

}  // namespace lumaric
