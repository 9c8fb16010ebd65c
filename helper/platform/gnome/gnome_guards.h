#pragma once
// The guard process of the GNOME backend (platform/linux/guard_process.h):
// the clipboard keeper. A selection set through a remote-desktop session
// lives as long as the session, so what must outlive the helper is handed
// to a keeper that takes the clipboard through a session of its own and
// serves it until another owner takes it. While it serves, GNOME's
// screen-sharing indicator stays on (it is a remote-desktop session).
#include <span>

#include "platform/linux/guard_process.h"
#include "platform/linux/mime_content.h"

namespace lumaric {

std::span<const guard::Role* const> gnomeGuardRoles();

// Starts a keeper that takes the clipboard with `content`; true once it
// holds it (within 5 s). The keeper is nobody's child.
bool startGnomeClipboardKeeper(const MimeContent& content);

}  // namespace lumaric
