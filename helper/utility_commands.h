#pragma once
// One-shot and monitoring subcommands: perms, prompt-perms, wake, displays, watch.
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

int permsCommand(Helper& h);
int promptPermsCommand(Helper& h);
int wakeCommand(Helper& h);
int displaysCommand(Helper& h);
int watchCommand(Helper& h);  // returns only when the parent process is gone

nlohmann::json displaysAnswer(Helper& h);

// Owner names whose windows "watch" reports: the fixed list plus the names of
// `extra` split at commas (empty pieces dropped, no trimming).
std::set<std::string> watchOwners(const std::string& extra);

// One pass of "watch": reports new dialog windows and vanished ones through
// `emit`, updating `seen`. `emit` returns whether the report was written; a
// window enters `seen` only after its report was written, and leaves it only
// after its end was, so a failed write is repeated on the next pass.
void watchPass(Helper& h, const std::set<std::string>& owners, std::set<int64_t>& seen,
               const std::function<bool(const nlohmann::json&)>& emit);

}  // namespace lumaric
