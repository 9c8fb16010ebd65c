#pragma once
// A small guard process that outlives the helper and puts back the spare key
// codes it left remapped (see x11_spare_keys.h): the helper ends through
// _exit and may be killed at any moment, so its own clean-up cannot be
// relied on. The guard is the helper's own executable started again
// (platform/linux/guard_process.h).
#include "platform/linux/guard_process.h"

namespace lumaric {

// Starts the guard once per process (later calls do nothing) and waits until
// it runs. The guard waits, in a session of its own, until this process has
// ended, then restores the remapped key codes of every helper that is gone,
// and ends. Returns false when it could not be started (the next helper's
// start restores then).
bool startKeymapGuard();

// The guard role (for guard::dispatch).
extern const guard::Role kKeymapGuardRole;

}  // namespace lumaric
