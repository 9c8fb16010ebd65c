#pragma once
// Keyboard input: named keys, physical keys and typed text, posted through
// the input seam (and the held-input tracker) from the process's event source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "input/key_tables.h"
#include "platform/platform.h"

namespace lumaric {

// The process-wide key tables, built on first use (thread-safe) and only
// read afterwards. The helper builds them at process start.
const KeyTable& keyCodeTable();
const KeyTable& physCodeTable();

// The W3C UI Events `code` name of each virtual key code of both tables
// ("KeyA" for 0, "Enter" for 36, "Space" for 49, "Insert" for 114): the
// inverse of the physical key table, which names every code of the key-name
// table too.
const std::unordered_map<uint16_t, std::string>& codeNames();
std::optional<std::string> codeName(uint16_t code);

// Presses and releases the key named `key` ("Enter", "a", " ") with the
// modifiers, looked up as given and then lower-cased; any other non-empty
// name is typed as text without modifiers. Returns when the events are posted
// and the typing pauses are over. Any thread (the command reader, the text
// queue, the main thread of open-submit).
void postKey(Platform& os, EventSource* src, std::string_view key, Modifiers mods = {});

// One press (`down`) or release of the physical key `code` ("KeyQ",
// "Space"), else of the key named `key` (as given, then lower-cased); when
// neither is known, a press of a single user-perceived character types it and
// anything else posts nothing.
void postPhysKey(Platform& os, EventSource* src, std::string_view code, std::string_view key, bool down,
                 Modifiers mods = {});

// Types `text` scalar by scalar: a press and a release carrying the scalar,
// no modifiers, then 3 ms for each UTF-16 unit of the scalar. Ill-formed UTF-8
// types U+FFFD.
void typeText(Platform& os, EventSource* src, std::string_view text);

}  // namespace lumaric
