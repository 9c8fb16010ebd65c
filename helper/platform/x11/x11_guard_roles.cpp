#include "platform/x11/x11_guard_roles.h"

#include <array>

#include "platform/x11/x11_clipboard_keeper.h"
#include "platform/x11/x11_keymap_guard.h"
#include "platform/x11/x11_mode_guard.h"

namespace lumaric {

std::span<const guard::Role* const> x11GuardRoles() {
  static const std::array<const guard::Role*, 4> roles = {&kClipboardKeeperRole, &kClipboardGuardRole,
                                                          &kKeymapGuardRole, &kModeGuardRole};
  return roles;
}

}  // namespace lumaric
