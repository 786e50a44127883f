// Times as text and the token scrambling.

#include <ctime>

#include "utilon/CommonUtilsEx.h"

namespace CommonUtils {

namespace {

// Writes exactly two digits, the last two of a non-negative value: 7 gives "07", 123 gives "23".
void Two(std::u16string& out, int value) {
  out.push_back(static_cast<char16_t>(u'0' + value / 10 % 10));
  out.push_back(static_cast<char16_t>(u'0' + value % 10));
}

// The key's byte stream: xorshift32, never stuck at 0.
struct KeyStream {
  // Xorshift maps 0 to 0, so key 0 takes a fixed start value instead.
  explicit KeyStream(std::uint32_t key) : state(key ? key : 0x9E3779B9u) {}
  std::uint8_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  }
  std::uint32_t state;
};

// Takes lower-case digits alone, matching what EncryptString writes; -1 makes DecryptString refuse
// the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Gives local time. Minutes are %N because %M is the month, so "%H:%N" yields "09:05".
std::u16string FormateTime(std::uint32_t seconds, const std::u16string& pattern) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!::localtime_r(&when, &local)) return {};
  std::u16string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A percent sign at the very end has no letter after it and is copied as it is.
    if (pattern[i] != u'%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    switch (pattern[++i]) {
      case u'Y': {
        const std::string year = std::to_string(local.tm_year + 1900);
        out.append(year.begin(), year.end());
        break;
      }
      case u'M': Two(out, local.tm_mon + 1); break;
      case u'D': Two(out, local.tm_mday); break;
      case u'H': Two(out, local.tm_hour); break;
      case u'N': Two(out, local.tm_min); break;
      case u'S': Two(out, local.tm_sec); break;
      case u'%': out.push_back(u'%'); break;
      default:
        // An unknown letter keeps its percent sign, so "%x" stays "%x".
        out.push_back(u'%');
        out.push_back(pattern[i]);
    }
  }
  return out;
}

std::u16string FormateDate(std::uint32_t seconds) { return FormateTime(seconds, u"%Y-%M-%D"); }

std::string EncryptString(const void* data, std::size_t length, std::uint32_t key) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  KeyStream stream(key);
  // The chain starts from the key's low byte; DecryptString must start from the same value.
  std::uint8_t previous = static_cast<std::uint8_t>(key);
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // Chained, so equal bytes at different places differ.
    const std::uint8_t c = static_cast<std::uint8_t>((bytes[i] ^ stream.Next()) + previous);
    // The chain runs over the scrambled byte: 0x41 with stream byte 0x10 and previous 0xF0 gives
    // 0x51 + 0xF0, cut to 0x41.
    previous = c;
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool DecryptString(const std::string& text, std::uint32_t key, std::string* bytes) {
  // Cleared first and filled at the end, so a failed call leaves an empty result, not a partial
  // one.
  bytes->clear();
  if (text.size() % 2 != 0) return false;
  KeyStream stream(key);
  std::uint8_t previous = static_cast<std::uint8_t>(key);
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    const auto c = static_cast<std::uint8_t>(high << 4 | low);
    // Undoes the steps in reverse order: 0x41 - 0xF0 wraps to 0x51, and 0x51 ^ 0x10 is 0x41 again.
    // The subtraction must be cut to a byte before the XOR.
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(c - previous) ^ stream.Next()));
    previous = c;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace CommonUtils
