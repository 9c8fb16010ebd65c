#include "platform/x11/x11_selection_content.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace lumaric {
namespace {

// Decodes one code point at s[i]; advances i. -1 for an invalid sequence
// (i then moves past one byte).
int32_t nextCodePoint(const std::string& s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (c >= 0xf5) len = 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return -1;
  }
  int32_t cp = c & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  static constexpr int32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

}  // namespace

bool isMetaTarget(const std::string& name) {
  static const std::set<std::string> kMeta = {// ICCCM side-effect and meta targets
                                              "TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE", "INSERT_SELECTION",
                                              "INSERT_PROPERTY", "SAVE_TARGETS", "LENGTH", "LIST_LENGTH", "INCR",
                                              // facts about the owner, not the contents
                                              "CLIENT_WINDOW", "HOST_NAME", "HOSTNAME", "OWNER_OS", "PROCESS", "TASK",
                                              "USER", "NAME", "CLASS", "CHARACTER_POSITION", "LINE_NUMBER",
                                              "COLUMN_NUMBER", "SPAN", "MODULE", "PROCEDURE",
                                              // server resources of the owner
                                              "PIXMAP", "DRAWABLE", "BITMAP", "COLORMAP", "FOREGROUND", "BACKGROUND",
                                              // the clipboard-manager selections' own targets
                                              "CLIPBOARD_MANAGER"};
  return kMeta.count(name) > 0;
}

bool isValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();)
    if (nextCodePoint(s, i) < 0) return false;
  return true;
}

std::string utf8ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    int32_t cp = nextCodePoint(utf8, i);
    out.push_back(cp >= 0 && cp <= 0xff ? static_cast<char>(cp) : '?');
  }
  return out;
}

std::string propertyTypeFor(const std::string& target, const std::string& bytes) {
  if (target == "TEXT") return isValidUtf8(bytes) ? "UTF8_STRING" : "STRING";
  return target;
}

SelectionContent contentFor(const std::vector<PasteboardItem>& items) {
  SelectionContent out;
  auto has = [&](const std::string& name) {
    return std::any_of(out.begin(), out.end(), [&](const SelectionTarget& t) { return t.name == name; });
  };
  auto add = [&](const std::string& name, const std::string& bytes) {
    if (name.empty() || isMetaTarget(name) || has(name)) return;
    out.push_back({name, propertyTypeFor(name, bytes), bytes});
  };
  for (const PasteboardItem& item : items) {
    auto named = [&](const std::string& n) {
      return std::any_of(item.data.begin(), item.data.end(), [&](const auto& d) { return d.first == n; });
    };
    bool transient = false;
    for (const auto& [type, bytes] : item.data) {
      add(type, bytes);
      if (type == pbtype::kString) {
        // The same text under the names older and other toolkits ask for.
        for (const char* alias : {"UTF8_STRING", "text/plain", "TEXT"})
          if (!named(alias)) add(alias, bytes);
        if (!named("STRING")) add("STRING", utf8ToLatin1(bytes));
      }
      if (type == pbtype::kTransient) transient = true;
    }
    if (transient && !named(kPasswordManagerHint)) add(kPasswordManagerHint, "secret");
  }
  return out;
}

std::vector<PasteboardItem> itemsFor(const SelectionContent& content) {
  if (content.empty()) return {};
  PasteboardItem item;
  for (const SelectionTarget& t : content) item.data.emplace_back(t.name, t.bytes);
  return {item};
}

}  // namespace lumaric
