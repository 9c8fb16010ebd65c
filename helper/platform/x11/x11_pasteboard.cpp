#include "platform/x11/x11_pasteboard.h"

#include <algorithm>

namespace lumaric {

SelectionServer* X11Pasteboard::server() {
  if (!server_) server_ = std::make_unique<SelectionServer>();
  return server_->ok() ? server_.get() : nullptr;
}

std::vector<PasteboardItem> X11Pasteboard::current() const {
  if (declared_.empty()) return items_;
  PasteboardItem item;
  for (size_t i = 0; i < declared_.size(); ++i)
    if (values_[i]) item.data.emplace_back(declared_[i], *values_[i]);
  if (item.data.empty()) return {};
  return {item};
}

std::optional<std::vector<PasteboardItem>> X11Pasteboard::items() {
  std::lock_guard lock(mu_);
  if (server_ && server_->ok() && server_->owns()) return current();
  if (!reader_) reader_ = std::make_unique<SelectionReader>();
  auto content = reader_->read();
  if (!content) return std::nullopt;
  return itemsFor(*content);
}

void X11Pasteboard::clearContents() {
  std::lock_guard lock(mu_);
  items_.clear();
  declared_.clear();
  values_.clear();
  if (SelectionServer* s = server()) s->own({});
}

void X11Pasteboard::declareTypes(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  items_.clear();
  declared_ = types;
  values_.assign(types.size(), std::nullopt);
  if (SelectionServer* s = server()) s->setContent({});
}

bool X11Pasteboard::setString(const std::string& value, const std::string& type) {
  std::lock_guard lock(mu_);
  auto it = std::find(declared_.begin(), declared_.end(), type);
  if (it == declared_.end()) return false;
  values_[it - declared_.begin()] = value;
  SelectionServer* s = server();
  if (!s) return false;
  SelectionContent content = contentFor(current());
  const bool complete = std::all_of(values_.begin(), values_.end(), [](const auto& v) { return v.has_value(); });
  if (complete || !s->owns()) return s->own(std::move(content));
  s->setContent(std::move(content));
  return true;
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mu_);
  declared_.clear();
  values_.clear();
  items_ = items;
  SelectionServer* s = server();
  if (!s) return false;
  SelectionContent content = contentFor(items);
  if (content.empty()) {
    s->release();
    return true;
  }
  return s->own(std::move(content));
}

void X11Pasteboard::persist() {
  std::lock_guard lock(mu_);
  if (!server_ || !server_->ok() || !server_->owns()) return;
  for (const PasteboardItem& item : current())
    for (const auto& entry : item.data)
      if (entry.first == pbtype::kTransient) return;  // phone text is never kept
  SelectionContent content = server_->content();
  if (content.empty()) return;
  if (server_->saveToManager(kManagerWait) || startClipboardKeeper(content)) guard_.disarm();
}

void X11Pasteboard::guardRestore(const std::optional<std::vector<PasteboardItem>>& items) {
  std::lock_guard lock(mu_);
  if (!items) {
    // Written back: while we serve the restored contents they still die with
    // us, so the guard keeps watching until another client takes the
    // clipboard or persist() hands them on.
    if (server_ && server_->ok() && server_->owns() && declared_.empty() && !contentFor(items_).empty()) return;
    guard_.disarm();
    return;
  }
  guard_.disarm();
  SelectionContent content = contentFor(*items);
  // An empty clipboard needs no guard: it is empty again when we are gone.
  if (content.empty()) return;
  if (SelectionServer* s = server()) guard_.arm(content, s->window());
}

}  // namespace lumaric
