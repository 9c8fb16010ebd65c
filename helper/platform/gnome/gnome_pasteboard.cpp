#include "platform/gnome/gnome_pasteboard.h"

#include "platform/gnome/gnome_guards.h"
#include "platform/linux/mime_content.h"

namespace lumaric {

std::optional<std::vector<PasteboardItem>> GnomePasteboard::items() {
  std::lock_guard lock(mu_);
  auto sel = session_.selection();
  if (!sel) return std::nullopt;
  if (sel->ours) return draft_.current();
  MimeContent content;
  size_t total = 0;
  for (const auto& type : sel->types) {
    if (content.size() >= kClipMaxTypes) break;
    auto data = session_.read(type);
    if (!data || data->size() > kClipMaxTypeBytes || total + data->size() > kClipMaxTotalBytes) continue;
    total += data->size();
    content.emplace_back(type, std::move(*data));
  }
  return itemsForMime(content);
}

void GnomePasteboard::clearContents() {
  std::lock_guard lock(mu_);
  draft_.clear();
  session_.own({});
}

void GnomePasteboard::declareTypes(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  draft_.declare(types);
}

bool GnomePasteboard::setString(const std::string& value, const std::string& type) {
  std::lock_guard lock(mu_);
  bool complete = false;
  if (!draft_.set(type, value, complete)) return false;
  return !complete || session_.own(mimeContentFor(draft_.current()));
}

bool GnomePasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mu_);
  draft_.write(items);
  return session_.own(mimeContentFor(items));
}

void GnomePasteboard::persist() {
  std::lock_guard lock(mu_);
  // A session that never touched the clipboard holds nothing (and makes none now).
  if (!session_.running()) return;
  auto sel = session_.selection();
  if (!sel || !sel->ours) return;
  std::vector<PasteboardItem> items = draft_.current();
  for (const PasteboardItem& item : items)
    for (const auto& entry : item.data)
      if (entry.first == pbtype::kTransient) return;  // phone text is never kept
  MimeContent content = mimeContentFor(items);
  if (!content.empty()) startGnomeClipboardKeeper(content);
}

}  // namespace lumaric
