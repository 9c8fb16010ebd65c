#include "platform/wlroots/wlroots_pasteboard.h"

#include <algorithm>

namespace lumaric {

DataControl* WlrootsPasteboard::control() {
  if (!control_) control_ = std::make_unique<DataControl>(conn_);
  return control_->ok() ? control_.get() : nullptr;
}

std::vector<PasteboardItem> WlrootsPasteboard::current() const {
  if (declared_.empty()) return items_;
  PasteboardItem item;
  for (size_t i = 0; i < declared_.size(); ++i)
    if (values_[i]) item.data.emplace_back(declared_[i], *values_[i]);
  if (item.data.empty()) return {};
  return {item};
}

std::optional<std::vector<PasteboardItem>> WlrootsPasteboard::items() {
  std::lock_guard lock(mu_);
  DataControl* c = control();
  if (!c) return std::nullopt;
  if (c->owns()) return current();
  auto content = c->read();
  if (!content) return std::nullopt;
  return itemsForMime(*content);
}

void WlrootsPasteboard::clearContents() {
  std::lock_guard lock(mu_);
  items_.clear();
  declared_.clear();
  values_.clear();
  if (DataControl* c = control()) c->own({});
}

void WlrootsPasteboard::declareTypes(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  items_.clear();
  declared_ = types;
  values_.assign(types.size(), std::nullopt);
}

bool WlrootsPasteboard::setString(const std::string& value, const std::string& type) {
  std::lock_guard lock(mu_);
  auto it = std::find(declared_.begin(), declared_.end(), type);
  if (it == declared_.end()) return false;
  values_[size_t(it - declared_.begin())] = value;
  DataControl* c = control();
  if (!c) return false;
  const bool complete = std::all_of(values_.begin(), values_.end(), [](const auto& v) { return v.has_value(); });
  if (!complete) return true;
  return c->own(mimeContentFor(current()));
}

bool WlrootsPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mu_);
  declared_.clear();
  values_.clear();
  items_ = items;
  DataControl* c = control();
  if (!c) return false;
  return c->own(mimeContentFor(items));
}

void WlrootsPasteboard::persist() {
  std::lock_guard lock(mu_);
  if (!control_ || !control_->ok() || !control_->owns()) return;
  for (const PasteboardItem& item : current())
    for (const auto& entry : item.data)
      if (entry.first == pbtype::kTransient) return;  // phone text is never kept
  MimeContent content = control_->served();
  if (content.empty()) return;
  if (startWlrootsClipboardKeeper(content)) guard_.disarm();
}

void WlrootsPasteboard::guardRestore(const std::optional<std::vector<PasteboardItem>>& items) {
  std::lock_guard lock(mu_);
  if (!items) {
    // Written back: while we serve the restored contents they still die with
    // us, so the guard keeps watching until another client takes the
    // clipboard or persist() hands them on.
    if (control_ && control_->ok() && control_->owns() && declared_.empty() && !mimeContentFor(items_).empty())
      return;
    guard_.disarm();
    return;
  }
  guard_.disarm();
  MimeContent content = mimeContentFor(*items);
  // An empty clipboard needs no guard: it is empty again when we are gone.
  if (content.empty()) return;
  guard_.arm(content);
}

}  // namespace lumaric
