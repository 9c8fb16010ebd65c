#include "platform/x11/x11_text_encoding.h"

#include <iconv.h>

#include <cctype>
#include <cstdint>
#include <map>

namespace lumaric {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void appendUtf8(std::string& out, uint32_t cp) {
  out += encodeUtf8(std::u32string_view(reinterpret_cast<const char32_t*>(&cp), 1));
}

// Character sets that compound text designates into GL or GR.
enum class SetKind { Ascii, JisRoman, JisKatakana, Single96, Double94, Unknown94, Unknown96, UnknownDouble };

struct CharSet {
  SetKind kind = SetKind::Ascii;
  const char* iconvName = nullptr;  // Single96: the ISO 8859 part; Double94: its EUC form
};

CharSet set94(char final) {
  switch (final) {
    case 'B':
      return {SetKind::Ascii};
    case 'J':
      return {SetKind::JisRoman};
    case 'I':
      return {SetKind::JisKatakana};
    default:
      return {SetKind::Unknown94};
  }
}

CharSet set96(char final) {
  static const std::map<char, const char*> parts = {
      {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},  {'F', "ISO-8859-7"},
      {'G', "ISO-8859-6"},  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},  {'M', "ISO-8859-9"},  {'T', "TIS-620"},
      {'V', "ISO-8859-10"}, {'Y', "ISO-8859-13"}, {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}};
  auto it = parts.find(final);
  if (it == parts.end()) return {SetKind::Unknown96};
  return {SetKind::Single96, it->second};
}

CharSet setDouble(char final) {
  switch (final) {
    case 'A':
      return {SetKind::Double94, "EUC-CN"};  // GB 2312
    case 'B':
      return {SetKind::Double94, "EUC-JP"};  // JIS X 0208
    case 'C':
      return {SetKind::Double94, "EUC-KR"};  // KS C 5601
    default:
      return {SetKind::UnknownDouble};
  }
}

// iconv descriptors opened on demand for one conversion and closed after it.
class Converters {
 public:
  ~Converters() {
    for (auto& [name, cd] : open_)
      if (cd != iconv_t(-1)) iconv_close(cd);
  }
  // Appends `bytes` in `from` as UTF-8; U+FFFD for what does not convert.
  void append(std::string& out, const std::string& from, std::string_view bytes) {
    auto [it, fresh] = open_.try_emplace(from, iconv_t(-1));
    if (fresh) it->second = iconv_open("UTF-8", from.c_str());
    iconv_t cd = it->second;
    if (cd == iconv_t(-1)) {
      out += kReplacement;
      return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buf(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
      char* o = buf.data();
      size_t oLeft = buf.size();
      size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
      out.append(buf.data(), size_t(o - buf.data()));
      if (r != size_t(-1)) break;
      // An invalid or incomplete sequence: one replacement, then go on after it.
      out += kReplacement;
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  std::map<std::string, iconv_t> open_;
};

// An extended segment's encoding name ("iso8859-15", "big5-0") as iconv knows it.
std::string iconvNameOf(std::string_view xName) {
  std::string name;
  for (char ch : xName) name += char(std::tolower(static_cast<unsigned char>(ch)));
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "-0") == 0) name.resize(name.size() - 2);
  return name;
}

}  // namespace

std::string compoundTextToUtf8(std::string_view s) {
  std::string out;
  Converters conv;
  CharSet gl{SetKind::Ascii};
  CharSet gr{SetKind::Single96, "ISO-8859-1"};
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t i = 0;
  while (i < n) {
    unsigned char b = byte(i);
    if (b == 0x1B) {  // ESC intermediates... final
      size_t k = i + 1;
      while (k < n && byte(k) >= 0x20 && byte(k) <= 0x2F) ++k;
      if (k >= n || byte(k) < 0x30 || byte(k) > 0x7E) {
        out += kReplacement;
        i = k;
        continue;
      }
      std::string_view inter = s.substr(i + 1, k - i - 1);
      char final = s[k];
      i = k + 1;
      if (inter == "(")
        gl = set94(final);
      else if (inter == ")")
        gr = set94(final);
      else if (inter == "-")
        gr = set96(final);
      else if (inter == "$(" || inter == "$")
        gl = setDouble(final);
      else if (inter == "$)")
        gr = setDouble(final);
      else if (inter == "%/" && final >= '0' && final <= '4') {
        // Extended segment: two length bytes, then "name" STX text.
        if (i + 2 > n || byte(i) < 0x80 || byte(i + 1) < 0x80) {
          out += kReplacement;
          continue;
        }
        size_t len = size_t(byte(i) - 0x80) * 128 + size_t(byte(i + 1) - 0x80);
        i += 2;
        std::string_view seg = s.substr(i, std::min(len, n - i));
        i += seg.size();
        size_t stx = seg.find('\x02');
        if (stx == std::string_view::npos || seg.size() < len) {
          out += kReplacement;
          continue;
        }
        std::string name = iconvNameOf(seg.substr(0, stx));
        std::string_view text = seg.substr(stx + 1);
        if (name == "utf-8")
          out += sanitizeUtf8(text);
        else if (!text.empty())
          conv.append(out, name, text);
      } else if (inter == "%" && final == 'G') {
        // UTF-8 until ESC % @ (or the end).
        size_t end = s.find("\x1B%@", i);
        if (end == std::string_view::npos) end = n;
        out += sanitizeUtf8(s.substr(i, end - i));
        i = end == n ? n : end + 3;
      } else if (inter == "%" && final == '@') {
        // back to ISO 2022: nothing to do
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (b == 0x9B) {  // CSI: direction marks, dropped
      size_t k = i + 1;
      while (k < n && byte(k) >= 0x20 && byte(k) <= 0x3F) ++k;
      if (k < n && byte(k) >= 0x40 && byte(k) <= 0x7E)
        ++k;
      else
        out += kReplacement;
      i = k;
      continue;
    }
    if (b == '\t' || b == '\n') {
      out += char(b);
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (b == 0x20) {  // space is outside every 94-set of GL
      out += ' ';
      ++i;
      continue;
    }
    const bool right = b >= 0xA0;
    const CharSet& cs = right ? gr : gl;
    const unsigned char g = b & 0x7F;  // 0x20..0x7F
    switch (cs.kind) {
      case SetKind::Ascii:
        if (g == 0x20 || g == 0x7F)
          out += kReplacement;
        else
          out += char(g);
        ++i;
        break;
      case SetKind::JisRoman:
        if (g == 0x20 || g == 0x7F)
          out += kReplacement;
        else if (g == 0x5C)
          appendUtf8(out, 0xA5);  // YEN SIGN
        else if (g == 0x7E)
          appendUtf8(out, 0x203E);  // OVERLINE
        else
          out += char(g);
        ++i;
        break;
      case SetKind::JisKatakana:
        if (g >= 0x21 && g <= 0x5F)
          appendUtf8(out, 0xFF61 + (g - 0x21));
        else
          out += kReplacement;
        ++i;
        break;
      case SetKind::Single96: {
        if (std::string_view(cs.iconvName) == "ISO-8859-1")
          appendUtf8(out, uint32_t(g | 0x80));
        else {
          char c = char(g | 0x80);
          conv.append(out, cs.iconvName, std::string_view(&c, 1));
        }
        ++i;
        break;
      }
      case SetKind::Double94: {
        auto inHalf = [&](size_t k) {
          return k < n && (byte(k) >= 0x80) == right && (byte(k) & 0x7F) >= 0x21 && (byte(k) & 0x7F) <= 0x7E;
        };
        if (!inHalf(i) || !inHalf(i + 1)) {
          out += kReplacement;
          ++i;
          break;
        }
        char pair[2] = {char(byte(i) | 0x80), char(byte(i + 1) | 0x80)};
        conv.append(out, cs.iconvName, std::string_view(pair, 2));
        i += 2;
        break;
      }
      case SetKind::UnknownDouble:
        out += kReplacement;
        i += (i + 1 < n && (byte(i + 1) >= 0x80) == right) ? 2 : 1;
        break;
      case SetKind::Unknown94:
      case SetKind::Unknown96:
        out += kReplacement;
        ++i;
        break;
    }
  }
  return out;
}

std::string textToUtf8(TextEncoding encoding, std::string_view bytes) {
  switch (encoding) {
    case TextEncoding::Latin1:
      return latin1ToUtf8(bytes);
    case TextEncoding::CompoundText:
      return compoundTextToUtf8(bytes);
    case TextEncoding::Utf8:
      break;
  }
  return sanitizeUtf8(bytes);
}

}  // namespace lumaric
