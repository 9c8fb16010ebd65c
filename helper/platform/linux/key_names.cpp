#include "platform/linux/key_names.h"

#include <string>
#include <unordered_map>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace lumaric {

namespace {

std::unordered_map<std::string, xkb_keysym_t> buildTable() {
  std::unordered_map<std::string, xkb_keysym_t> t = {
      {"Enter", XKB_KEY_Return},
      {"NumpadEnter", XKB_KEY_KP_Enter},
      {"Tab", XKB_KEY_Tab},
      {"Space", XKB_KEY_space},
      {"Backspace", XKB_KEY_BackSpace},
      {"Escape", XKB_KEY_Escape},
      {"Delete", XKB_KEY_Delete},
      {"Insert", XKB_KEY_Insert},
      {"ArrowLeft", XKB_KEY_Left},
      {"ArrowRight", XKB_KEY_Right},
      {"ArrowDown", XKB_KEY_Down},
      {"ArrowUp", XKB_KEY_Up},
      {"Home", XKB_KEY_Home},
      {"End", XKB_KEY_End},
      {"PageUp", XKB_KEY_Prior},
      {"PageDown", XKB_KEY_Next},
      {"Minus", XKB_KEY_minus},
      {"Equal", XKB_KEY_equal},
      {"BracketLeft", XKB_KEY_bracketleft},
      {"BracketRight", XKB_KEY_bracketright},
      {"Backslash", XKB_KEY_backslash},
      {"Semicolon", XKB_KEY_semicolon},
      {"Quote", XKB_KEY_apostrophe},
      {"Comma", XKB_KEY_comma},
      {"Period", XKB_KEY_period},
      {"Slash", XKB_KEY_slash},
      {"Backquote", XKB_KEY_grave},
      // The extra key of ISO keyboards between the left Shift and Z.
      {"IntlBackslash", XKB_KEY_less},
      {"CapsLock", XKB_KEY_Caps_Lock},
      {"NumpadDecimal", XKB_KEY_KP_Decimal},
      {"NumpadMultiply", XKB_KEY_KP_Multiply},
      {"NumpadAdd", XKB_KEY_KP_Add},
      {"NumpadSubtract", XKB_KEY_KP_Subtract},
      {"NumpadDivide", XKB_KEY_KP_Divide},
      {"NumpadEqual", XKB_KEY_KP_Equal},
  };
  for (int i = 0; i < 26; ++i) t[std::string("Key") + char('A' + i)] = XKB_KEY_a + i;
  for (int i = 0; i < 10; ++i) {
    t[std::string("Digit") + char('0' + i)] = XKB_KEY_0 + i;
    t[std::string("Numpad") + char('0' + i)] = XKB_KEY_KP_0 + i;
  }
  // F1 to F35 are consecutive key symbols.
  for (int i = 0; i < 15; ++i) t["F" + std::to_string(i + 1)] = XKB_KEY_F1 + i;
  return t;
}

}  // namespace

std::optional<xkb_keysym_t> usKeysymForCode(std::string_view code) {
  static const std::unordered_map<std::string, xkb_keysym_t> table = buildTable();
  auto it = table.find(std::string(code));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace lumaric
