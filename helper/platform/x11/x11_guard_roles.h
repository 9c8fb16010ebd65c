#pragma once
// The guard processes of the X11 backend, for guard::dispatch in main() of
// every program that uses the backend (platform/linux/guard_process.h): the
// clipboard keeper and restore guard, the keymap guard, the mode guard.
#include <span>

#include "platform/linux/guard_process.h"

namespace lumaric {

std::span<const guard::Role* const> x11GuardRoles();

}  // namespace lumaric
