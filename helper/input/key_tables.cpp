#include "input/key_tables.h"

#include "platform/input.h"

namespace lumaric {

KeyTable buildKeyCodes() {
  return {
      {"Enter", 36},      {"Tab", 48},       {" ", 49},          {"Backspace", 51},
      {"Escape", 53},     {"Delete", 117},   {"ArrowLeft", 123}, {"ArrowRight", 124},
      {"ArrowDown", 125}, {"ArrowUp", 126},  {"Home", 115},      {"End", 119},
      {"PageUp", 116},    {"PageDown", 121}, {"F1", 122},        {"F2", 120},
      {"F3", 99},         {"F4", 118},       {"F5", 96},         {"F6", 97},
      {"F7", 98},         {"F8", 100},       {"F9", 101},        {"F10", 109},
      {"F11", 103},       {"F12", 111},      {"a", 0},           {"s", 1},
      {"d", 2},           {"f", 3},          {"h", 4},           {"g", 5},
      {"z", 6},           {"x", 7},          {"c", 8},           {"v", 9},
      {"b", 11},          {"q", 12},         {"w", 13},          {"e", 14},
      {"r", 15},          {"y", 16},         {"t", 17},          {"o", 31},
      {"u", 32},          {"i", 34},         {"p", 35},          {"l", 37},
      {"j", 38},          {"k", 40},         {"n", 45},          {"m", 46},
      {"1", 18},          {"2", 19},         {"3", 20},          {"4", 21},
      {"6", 22},          {"5", 23},         {"9", 25},          {"7", 26},
      {"8", 28},          {"0", 29},         {"=", 24},          {"-", 27},
      {"]", 30},          {"[", 33},         {"'", 39},          {";", 41},
      {"\\", 42},         {",", 43},         {"/", 44},          {".", 47},
      {"`", 50},
  };
}

KeyTable buildPhysCodes(const KeyTable& keyCodes) {
  KeyTable t = {
      {"Enter", 36},          {"NumpadEnter", 76},  {"Tab", 48},           {"Space", 49},          {"Backspace", 51},
      {"Escape", 53},         {"Delete", 117},      {"Insert", 114},       {"ArrowLeft", 123},     {"ArrowRight", 124},
      {"ArrowDown", 125},     {"ArrowUp", 126},     {"Home", 115},         {"End", 119},           {"PageUp", 116},
      {"PageDown", 121},      {"Minus", 27},        {"Equal", 24},         {"BracketLeft", 33},    {"BracketRight", 30},
      {"Backslash", 42},      {"Semicolon", 41},    {"Quote", 39},         {"Comma", 43},          {"Period", 47},
      {"Slash", 44},          {"Backquote", 50},    {"IntlBackslash", 10}, {"CapsLock", 57},       {"F13", 105},
      {"F14", 107},           {"F15", 113},         {"Numpad0", 82},       {"Numpad1", 83},        {"Numpad2", 84},
      {"Numpad3", 85},        {"Numpad4", 86},      {"Numpad5", 87},       {"Numpad6", 88},        {"Numpad7", 89},
      {"Numpad8", 91},        {"Numpad9", 92},      {"NumpadDecimal", 65}, {"NumpadMultiply", 67}, {"NumpadAdd", 69},
      {"NumpadSubtract", 78}, {"NumpadDivide", 75}, {"NumpadEqual", 81},
  };
  const uint16_t fkeys[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
  for (int i = 0; i < 12; ++i) t["F" + std::to_string(i + 1)] = fkeys[i];
  for (char c = 'a'; c <= 'z'; ++c) {
    auto it = keyCodes.find(std::string(1, c));
    if (it != keyCodes.end()) t[std::string("Key") + char(c - 'a' + 'A')] = it->second;
  }
  for (char c = '0'; c <= '9'; ++c) {
    auto it = keyCodes.find(std::string(1, c));
    if (it != keyCodes.end()) t[std::string("Digit") + c] = it->second;
  }
  return t;
}

Modifiers modifiers(const std::vector<std::string>& mods) {
  Modifiers m;
  for (const auto& name : mods) {
    if (name == "cmd" || name == "meta")
      m.add(Modifier::Shortcut);
    else if (name == "alt" || name == "opt")
      m.add(Modifier::Alt);
    else if (name == "ctrl")
      m.add(Modifier::Control);
    else if (name == "shift")
      m.add(Modifier::Shift);
    else if (name == "super" || name == "win")
      m.add(Modifier::Super);
  }
  return m;
}

}  // namespace lumaric
