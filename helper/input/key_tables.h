#pragma once
// Key names as a web browser gives them, mapped to virtual key codes (the
// Apple keyboard's codes; the input backend maps them to its own keys).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/input.h"

namespace lumaric {

using KeyTable = std::unordered_map<std::string, uint16_t>;

// Key names ("Enter", "ArrowLeft", "a", "1", ...): 73 entries.
KeyTable buildKeyCodes();
// Physical key codes ("KeyA", "Digit1", "NumpadEnter", ...): 96 entries,
// letters and digits taken from `keyCodes`.
KeyTable buildPhysCodes(const KeyTable& keyCodes);

// The modifiers of modifier names: "cmd" and "meta" the shortcut modifier,
// "alt" and "opt" Alt, "ctrl" Control, "shift" Shift, matched exactly; other
// names add nothing.
Modifiers modifiers(const std::vector<std::string>& mods);

}  // namespace lumaric
