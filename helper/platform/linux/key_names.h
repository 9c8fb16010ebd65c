#pragma once
// The key symbol each physical key (named by its W3C UI Events `code`) gives
// on a US keyboard without modifiers.
#include <optional>
#include <string_view>

#include <xkbcommon/xkbcommon.h>

namespace lumaric {

// Nothing for a name this backend does not know.
std::optional<xkb_keysym_t> usKeysymForCode(std::string_view code);

}  // namespace lumaric
