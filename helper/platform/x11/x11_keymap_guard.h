#pragma once
// A small guard process that outlives the helper and puts back the spare key
// codes it left remapped (see x11_spare_keys.h): the helper ends through
// _exit and may be killed at any moment, so its own clean-up cannot be
// relied on.
namespace lumaric {

// Starts the guard once per process (later calls do nothing). The guard
// waits, detached in a session of its own, until this process has ended,
// then restores the remapped key codes of every helper that is gone, and
// ends. Returns false when it could not be started (the next helper's start
// restores then).
bool startKeymapGuard();

}  // namespace lumaric
