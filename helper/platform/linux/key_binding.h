#pragma once
// Keyboard shortcuts of menu items as AT-SPI gives them ("<Control><Shift>s";
// GTK: "mnemonic;menu path;accelerator"; Qt: "Ctrl+Shift+S"), turned into the
// menu attributes the helper reads: the key, the macOS menu modifier mask and,
// for keys without a character, the macOS virtual key code.
#include <cstdint>
#include <optional>
#include <string>

namespace lumaric::atspi {

// The mask of "AXMenuItemCmdModifiers": Command is implied unless kNoCommand.
// On Linux shortcuts Control plays Command's part (as in the helper's key
// input), so "<Control>s" is mask 0; Super and Meta give kControl.
namespace menumask {
inline constexpr int kShift = 1;
inline constexpr int kOption = 2;
inline constexpr int kControl = 4;
inline constexpr int kNoCommand = 8;
}  // namespace menumask

struct KeyBinding {
  std::string character;          // upper-case for letters; "" for named keys
  std::optional<int> virtualKey;  // macOS virtual key of a named key
  int modifiers = menumask::kNoCommand;
};

// The accelerator in `binding`; nothing when it holds none.
std::optional<KeyBinding> parseKeyBinding(const std::string& binding);

}  // namespace lumaric::atspi
