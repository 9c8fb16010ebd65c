#include "platform/x11/x11_pasteboard.h"

#include <algorithm>

namespace lumaric {

SelectionServer* X11Pasteboard::server() {
  if (!server_) server_ = std::make_unique<SelectionServer>();
  return server_->ok() ? server_.get() : nullptr;
}

std::optional<std::vector<PasteboardItem>> X11Pasteboard::items() {
  std::lock_guard lock(mu_);
  if (server_ && server_->ok() && server_->owns()) return draft_.current();
  if (!reader_) reader_ = std::make_unique<SelectionReader>();
  auto content = reader_->read();
  if (!content) return std::nullopt;
  return itemsFor(*content);
}

void X11Pasteboard::clearContents() {
  std::lock_guard lock(mu_);
  draft_.clear();
  if (SelectionServer* s = server()) s->own({});
}

void X11Pasteboard::declareTypes(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  draft_.declare(types);
  if (SelectionServer* s = server()) s->setContent({});
}

bool X11Pasteboard::setString(const std::string& value, const std::string& type) {
  std::lock_guard lock(mu_);
  bool complete = false;
  if (!draft_.set(type, value, complete)) return false;
  SelectionServer* s = server();
  if (!s) return false;
  SelectionContent content = contentFor(draft_.current());
  if (complete || !s->owns()) return s->own(std::move(content));
  s->setContent(std::move(content));
  return true;
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mu_);
  draft_.write(items);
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
  for (const PasteboardItem& item : draft_.current())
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
    if (server_ && server_->ok() && server_->owns() && !draft_.declaring() && !contentFor(draft_.written()).empty()) return;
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
