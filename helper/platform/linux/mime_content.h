#pragma once
// Pasteboard items as the MIME-typed content of a Wayland-style clipboard
// (one item of types with their bytes), shared by the Wayland backends.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace lumaric {

// MIME types with their bytes, in offer order.
using MimeContent = std::vector<std::pair<std::string, std::string>>;

// Bounds for reading another client's selection.
inline constexpr size_t kClipMaxTypeBytes = size_t(16) << 20;
inline constexpr size_t kClipMaxTotalBytes = size_t(64) << 20;
inline constexpr size_t kClipMaxTypes = 64;

// The types served for pasteboard items (the Wayland clipboard holds one
// item: later items add the types the first lacks). The plain-text type is
// also served as text/plain, UTF8_STRING, STRING and TEXT (what XWayland's
// clients and older toolkits ask for) unless the item names them itself; an
// item with the transient type also offers the password-manager hint
// "x-kde-passwordManagerHint" = "secret".
MimeContent mimeContentFor(const std::vector<PasteboardItem>& items);
// One item of a read selection: its types as offered, less the aliases of
// the plain-text type when that one is there; nothing offered, no item.
std::vector<PasteboardItem> itemsForMime(const MimeContent& content);

}  // namespace lumaric
