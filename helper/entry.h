#pragma once
// The helper's entry: process set-up, the subcommand table, usage texts.
#include <string>
#include <vector>

#include "helper.h"

namespace lumaric {

inline constexpr const char* kGeneralUsage =
    "usage: lumaric-helper perms|prompt-perms|windows|displays|watch|stream <id> [fps]|display <id> [fps]|"
    "open-submit <url> <bundles> [delay]";

// Runs one subcommand to its end and returns the exit status (streaming
// subcommands never return). Standard output must already be set up.
int runSubcommand(Helper& h);

// The whole program: buffers standard output, builds the process-wide state
// and runs the subcommand named by args[1].
int helperMain(Platform& os, std::vector<std::string> args);

// Frames per second of a streaming subcommand: `text` when it parses as a
// signed 64-bit number, else `fallback`.
int64_t fpsArgument(const std::string* text, int64_t fallback);

// Loose check of a URL: a scheme, then only characters a URL may hold.
bool looksLikeUrl(const std::string& s);

}  // namespace lumaric
