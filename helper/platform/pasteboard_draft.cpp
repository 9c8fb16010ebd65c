#include "platform/pasteboard_draft.h"

#include <algorithm>

namespace lumaric {

void PasteboardDraft::clear() {
  items_.clear();
  declared_.clear();
  values_.clear();
}

void PasteboardDraft::declare(const std::vector<std::string>& types) {
  items_.clear();
  declared_ = types;
  values_.assign(types.size(), std::nullopt);
}

bool PasteboardDraft::set(const std::string& type, const std::string& value, bool& complete) {
  auto it = std::find(declared_.begin(), declared_.end(), type);
  if (it == declared_.end()) return false;
  values_[size_t(it - declared_.begin())] = value;
  complete = std::all_of(values_.begin(), values_.end(), [](const auto& v) { return v.has_value(); });
  return true;
}

void PasteboardDraft::write(const std::vector<PasteboardItem>& items) {
  declared_.clear();
  values_.clear();
  items_ = items;
}

std::vector<PasteboardItem> PasteboardDraft::current() const {
  if (declared_.empty()) return items_;
  PasteboardItem item;
  for (size_t i = 0; i < declared_.size(); ++i)
    if (values_[i]) item.data.emplace_back(declared_[i], *values_[i]);
  if (item.data.empty()) return {};
  return {item};
}

}  // namespace lumaric
