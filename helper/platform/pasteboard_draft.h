#pragma once
// What a backend's pasteboard was last given to hold: whole items
// (writeItems), or the types of one item (declareTypes) with the values set
// so far (setString). Not thread-safe: the pasteboard holds its lock.
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace lumaric {

class PasteboardDraft {
 public:
  void clear();
  void declare(const std::vector<std::string>& types);
  // Sets a declared type's value; false when it was not declared. `complete`
  // tells whether every declared type has its value now.
  bool set(const std::string& type, const std::string& value, bool& complete);
  void write(const std::vector<PasteboardItem>& items);
  // The items as they stand: the written ones, or the declared item with the
  // values it has (none while it has none).
  std::vector<PasteboardItem> current() const;
  // Whether types were declared (and not written over since).
  bool declaring() const { return !declared_.empty(); }
  const std::vector<PasteboardItem>& written() const { return items_; }

 private:
  std::vector<PasteboardItem> items_;
  std::vector<std::string> declared_;
  std::vector<std::optional<std::string>> values_;
};

}  // namespace lumaric
