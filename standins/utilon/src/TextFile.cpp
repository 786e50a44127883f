/*
 * Reads UTF-8 files line by line as UTF-16 text and takes such text apart into fields, code points
 * and numbers. The functions share no state. ForEachLine runs its callback before it returns, and
 * the callback can pass the line on to the others.
 */
#include "TextFile.h"

#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace utilon {

bool ForEachLine(const std::u16string& path, const std::function<void(const std::u16string&)>& line) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  std::string bytes;
  bool first = true;
  while (std::getline(in, bytes)) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (first && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    first = false;
    line(platform::Utf8ToWide(bytes));
  }
  // The end of the file is no error, but a failed read is; the callback may have had some lines by
  // then.
  return !in.bad();
}

// Gives one field more than there are separators: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty field.
std::vector<std::u16string> SplitFields(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return fields;
    start = at + 1;
  }
}

std::u32string CodePoints(const std::u16string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool ParseNumber(const std::u16string& text, unsigned long min, unsigned long max, unsigned long* value) {
  // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long, so the sum below
  // cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  unsigned long n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  if (n < min || n > max) return false;
  *value = n;
  return true;
}

}  // namespace utilon
