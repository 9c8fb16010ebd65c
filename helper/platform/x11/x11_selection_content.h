#pragma once
// What a selection owner offers: its targets, each with the property type
// and the bytes it answers with; and the translation between pasteboard items
// and targets. No X calls here.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace lumaric {

struct SelectionTarget {
  std::string name;   // target atom name, e.g. "UTF8_STRING", "image/png"
  std::string type;   // property type the data is written with
  std::string bytes;  // format 8 data
  bool operator==(const SelectionTarget&) const = default;
};
using SelectionContent = std::vector<SelectionTarget>;

// Bounds for reading another owner's selection.
inline constexpr size_t kSelectionMaxTargetBytes = size_t(16) << 20;  // one target
inline constexpr size_t kSelectionMaxTotalBytes = size_t(64) << 20;   // all targets of one read
inline constexpr size_t kSelectionMaxTargets = 64;                    // targets read at most

// The target that marks a paste as a secret for clipboard history managers.
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";

// Targets that describe the owner or the transfer rather than the contents,
// or whose data are server resources that die with their owner: they are
// neither saved nor written back.
bool isMetaTarget(const std::string& name);

// The property type a restored target is written with: the target itself,
// except TEXT, which answers as UTF8_STRING when its bytes are UTF-8 and as
// STRING otherwise.
std::string propertyTypeFor(const std::string& target, const std::string& bytes);

// UTF-8 to ISO Latin-1 for the STRING target: every code point above U+00FF
// and every byte that is not part of valid UTF-8 becomes '?'.
std::string utf8ToLatin1(const std::string& utf8);
bool isValidUtf8(const std::string& s);

// The targets served for pasteboard items. The X clipboard holds one item:
// the types of later items are added where the first has none of that name.
// A type is served as the target of the same name; the plain-text type is also
// served as UTF8_STRING, text/plain, TEXT and STRING unless the item names
// those itself; an item with the transient type also offers the password
// manager hint "secret".
SelectionContent contentFor(const std::vector<PasteboardItem>& items);

// One item from a read selection, its types being the target names; no
// targets give no item.
std::vector<PasteboardItem> itemsFor(const SelectionContent& content);

}  // namespace lumaric
