#pragma once
// The general pasteboard (on X11 the CLIPBOARD selection).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumaric {

// Item types are MIME types where one exists; backends map them to their
// clipboard's own type names and back.
namespace pbtype {
inline constexpr const char* kString = "text/plain;charset=utf-8";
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
  // Called once when the session ends, on the main thread: what this process
  // put on the pasteboard stays there after it exits (where a clipboard lives
  // only as long as its owner, it is handed to one that outlives us).
  virtual void persist() {}
  // With items: this process is about to replace the pasteboard for a while
  // and will write `items` back itself; should it end first, however it ends
  // (also killed), something that outlives it puts them back. Without items:
  // they have been written back, the guard is no longer needed. Called on the
  // text queue.
  virtual void guardRestore(const std::optional<std::vector<PasteboardItem>>& items) { (void)items; }
};

}  // namespace lumaric
