#pragma once
// The general pasteboard (on X11 the CLIPBOARD selection).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumaric {

namespace pbtype {
inline constexpr const char* kString = "public.utf8-plain-text";
inline constexpr const char* kTransient = "org.nspasteboard.TransientType";
}  // namespace pbtype

// One pasteboard item: its types in the item's order, each with its data.
struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> data;  // (type, bytes)
  bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The items now on the pasteboard; nothing when it cannot be read. Types
  // whose data cannot be read are left out of their item.
  virtual std::optional<std::vector<PasteboardItem>> items() = 0;
  // Empties the pasteboard and makes this process its owner.
  virtual void clearContents() = 0;
  // Declares the types of the next single item; their values follow with setString.
  virtual void declareTypes(const std::vector<std::string>& types) = 0;
  // Sets the value of one declared type. Returns false when it was not declared.
  virtual bool setString(const std::string& value, const std::string& type) = 0;
  // Writes whole items (after clearContents). Returns false on failure.
  virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
};

}  // namespace lumaric
