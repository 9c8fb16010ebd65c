#include "platform/linux/mime_content.h"

#include <algorithm>
#include <iterator>

namespace lumaric {

namespace {

constexpr const char* kHint = "x-kde-passwordManagerHint";
constexpr const char* kTextAliases[] = {"text/plain", "UTF8_STRING", "STRING", "TEXT"};

bool has(const MimeContent& c, const std::string& type) {
  return std::any_of(c.begin(), c.end(), [&](const auto& e) { return e.first == type; });
}

}  // namespace

MimeContent mimeContentFor(const std::vector<PasteboardItem>& items) {
  MimeContent out;
  bool transient = false;
  for (const auto& item : items)
    for (const auto& [type, bytes] : item.data) {
      if (has(out, type)) continue;
      out.emplace_back(type, bytes);
      transient |= type == pbtype::kTransient;
    }
  std::string text;
  bool hasText = false;
  for (const auto& [type, bytes] : out)
    if (type == pbtype::kString) text = bytes, hasText = true;
  if (hasText)
    for (const char* alias : kTextAliases)
      if (!has(out, alias)) out.emplace_back(alias, text);
  if (transient && !has(out, kHint)) out.emplace_back(kHint, "secret");
  return out;
}

std::vector<PasteboardItem> itemsForMime(const MimeContent& content) {
  if (content.empty()) return {};
  PasteboardItem item;
  bool text = has(content, pbtype::kString);
  for (const auto& entry : content) {
    if (text && std::find(std::begin(kTextAliases), std::end(kTextAliases), entry.first) != std::end(kTextAliases))
      continue;
    item.data.push_back(entry);
  }
  return {item};
}

}  // namespace lumaric
