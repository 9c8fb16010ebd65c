#include "platform/wlroots/wlroots_pasteboard.h"

namespace lumaric {

DataControl* WlrootsPasteboard::control() {
  if (!control_) control_ = std::make_unique<DataControl>(conn_);
  return control_->ok() ? control_.get() : nullptr;
}

std::optional<std::vector<PasteboardItem>> WlrootsPasteboard::items() {
  std::lock_guard lock(mu_);
  DataControl* c = control();
  if (!c) return std::nullopt;
  if (c->owns()) return draft_.current();
  auto content = c->read();
  if (!content) return std::nullopt;
  return itemsForMime(*content);
}

void WlrootsPasteboard::clearContents() {
  std::lock_guard lock(mu_);
  draft_.clear();
  if (DataControl* c = control()) c->own({});
}

void WlrootsPasteboard::declareTypes(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  draft_.declare(types);
}

bool WlrootsPasteboard::setString(const std::string& value, const std::string& type) {
  std::lock_guard lock(mu_);
  bool complete = false;
  if (!draft_.set(type, value, complete)) return false;
  DataControl* c = control();
  if (!c) return false;
  return !complete || c->own(mimeContentFor(draft_.current()));
}

bool WlrootsPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mu_);
  draft_.write(items);
  DataControl* c = control();
  if (!c) return false;
  return c->own(mimeContentFor(items));
}

void WlrootsPasteboard::persist() {
  std::lock_guard lock(mu_);
  if (!control_ || !control_->ok() || !control_->owns()) return;
  for (const PasteboardItem& item : draft_.current())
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
    if (control_ && control_->ok() && control_->owns() && !draft_.declaring() &&
        !mimeContentFor(draft_.written()).empty())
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
