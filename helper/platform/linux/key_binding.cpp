#include "platform/linux/key_binding.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace lumaric::atspi {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Named keys (X key symbol names and Qt's names) to macOS virtual key codes.
std::optional<int> namedKey(const std::string& name) {
  static const std::pair<const char*, int> table[] = {
      {"return", 36}, {"enter", 36},   {"kp_enter", 76},   {"tab", 48},     {"backspace", 51}, {"escape", 53},
      {"esc", 53},    {"delete", 117}, {"del", 117},       {"home", 115},   {"end", 119},      {"page_up", 116},
      {"prior", 116}, {"pgup", 116},   {"page_down", 121}, {"next", 121},   {"pgdown", 121},   {"left", 123},
      {"right", 124}, {"down", 125},   {"up", 126},        {"f1", 122},     {"f2", 120},       {"f3", 99},
      {"f4", 118},    {"f5", 96},      {"f6", 97},         {"f7", 98},      {"f8", 100},       {"f9", 101},
      {"f10", 109},   {"f11", 103},    {"f12", 111},       {"insert", 114}, {"ins", 114},      {"help", 114},
  };
  std::string n = lower(name);
  for (auto& [k, v] : table)
    if (n == k) return v;
  return std::nullopt;
}

// Punctuation keys spelled out as X key symbols.
std::optional<std::string> namedCharacter(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"space", " "},      {"comma", ","},       {"period", "."},       {"slash", "/"},      {"minus", "-"},
      {"plus", "+"},       {"equal", "="},       {"semicolon", ";"},    {"apostrophe", "'"}, {"grave", "`"},
      {"backslash", "\\"}, {"bracketleft", "["}, {"bracketright", "]"}, {"question", "?"},
  };
  std::string n = lower(name);
  for (auto& [k, v] : table)
    if (n == k) return std::string(v);
  return std::nullopt;
}

int modifierBit(const std::string& m) {
  std::string n = lower(m);
  if (n == "control" || n == "ctrl" || n == "primary" || n == "ctl") return -1;  // Command
  if (n == "shift") return menumask::kShift;
  if (n == "alt" || n == "mod1" || n == "option") return menumask::kOption;
  if (n == "super" || n == "meta" || n == "hyper" || n == "mod4") return menumask::kControl;
  return 0;
}

// One accelerator: "<Control><Shift>s" or "Ctrl+Shift+S".
std::optional<KeyBinding> parseOne(const std::string& s) {
  std::vector<std::string> mods;
  std::string key;
  if (s.find('<') != std::string::npos) {
    size_t i = 0;
    while (i < s.size() && s[i] == '<') {
      size_t close = s.find('>', i);
      if (close == std::string::npos) return std::nullopt;
      mods.push_back(s.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    key = s.substr(i);
  } else {
    size_t start = 0;
    for (size_t plus = s.find('+', 1); plus != std::string::npos; plus = s.find('+', start + 1)) {
      mods.push_back(s.substr(start, plus - start));
      start = plus + 1;
    }
    key = s.substr(start);
  }
  if (key.empty()) return std::nullopt;
  KeyBinding k;
  bool command = false;
  int mask = 0;
  for (const auto& m : mods) {
    int bit = modifierBit(m);
    if (bit < 0)
      command = true;
    else
      mask |= bit;
  }
  k.modifiers = mask | (command ? 0 : menumask::kNoCommand);
  if (auto vk = namedKey(key)) {
    k.virtualKey = vk;
  } else if (auto ch = namedCharacter(key)) {
    k.character = *ch;
  } else if (key.size() == 1 || (static_cast<unsigned char>(key[0]) >= 0x80 && key.size() <= 4)) {
    k.character = key;
    if (key.size() == 1) k.character[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
  } else {
    return std::nullopt;
  }
  return k;
}

}  // namespace

std::optional<KeyBinding> parseKeyBinding(const std::string& binding) {
  // GTK joins "mnemonic;path;accelerator": the accelerator is the last field
  // that parses with a modifier, a bare mnemonic letter is no shortcut.
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t semi = binding.find(';'); semi != std::string::npos; semi = binding.find(';', start)) {
    fields.push_back(binding.substr(start, semi - start));
    start = semi + 1;
  }
  fields.push_back(binding.substr(start));
  bool several = fields.size() > 1;
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->empty()) continue;
    if (several && it == fields.rend() - 1) break;  // the mnemonic
    if (it->find(':') != std::string::npos && it->find('<') != std::string::npos && it->find('>') < it->find(':'))
      continue;  // a menu path such as "<Alt>f:s"
    auto k = parseOne(*it);
    if (k) return k;
  }
  return std::nullopt;
}

}  // namespace lumaric::atspi
