/*
 * Writes bytes as printable UTF-16 text and reads them back, in two independent forms.
 * SimpleEncrypt XORs each byte with a key taken from its position and writes it as two letters,
 * and both SimpleDecrypt overloads undo that. The Base64 functions use the standard alphabet, with
 * a variant of the encoder for places where plus and slash are unwelcome. The decoders report
 * malformed text by -1 or false.
 */
#include "fundra/CodeConversionEx.h"

#include <cstdint>

namespace CodeConversion {

namespace {

constexpr std::uint8_t kSeed = 0x5A;

// The cast keeps the sum modulo 256: position 0 gives 0x5A, position 1 gives 0x77, and position 6
// wraps to 0x08. Both directions must use the same formula, or stored text no longer decodes.
std::uint8_t KeyAt(std::size_t i) { return static_cast<std::uint8_t>(kSeed + i * 29u); }

int Nibble(char16_t c, char16_t base) {
  if (c < base || c > base + 15) return -1;
  return c - base;
}

}  // namespace

std::u16string SimpleEncrypt(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For example, 'a' (0x61) at position 0 becomes 0x3B and is written as "Dl". High halves use A
    // to P and low halves a to p, so a swapped pair is refused on decoding.
    const std::uint8_t b = static_cast<std::uint8_t>(bytes[i]) ^ KeyAt(i);
    out.push_back(static_cast<char16_t>(u'A' + (b >> 4)));
    out.push_back(static_cast<char16_t>(u'a' + (b & 15)));
  }
  return out;
}

int SimpleDecrypt(const std::u16string& text, unsigned char* out, std::size_t outSize) {
  if (text.size() % 2 != 0 || text.size() / 2 > outSize) return -1;
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int high = Nibble(text[2 * i], u'A');
    const int low = Nibble(text[2 * i + 1], u'a');
    // Bytes decoded before the bad pair stay in the caller's buffer.
    if (high < 0 || low < 0) return -1;
    out[i] = static_cast<unsigned char>((high << 4 | low) ^ KeyAt(i));
  }
  return static_cast<int>(text.size() / 2);
}

bool SimpleDecrypt(const std::u16string& text, std::string* bytes) {
  // An odd length rounds down here and is then refused by the call below.
  bytes->assign(text.size() / 2, '\0');
  const int n = SimpleDecrypt(text, reinterpret_cast<unsigned char*>(bytes->data()), bytes->size());
  if (n < 0) {
    bytes->clear();
    return false;
  }
  return true;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}
}  // namespace

std::u16string Base64Encode(const std::string& bytes) {
  std::u16string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    const std::size_t left = bytes.size() - i;
    if (left > 1) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(static_cast<char16_t>(kAlphabet[v >> 18 & 63]));
    out.push_back(static_cast<char16_t>(kAlphabet[v >> 12 & 63]));
    out.push_back(left > 1 ? static_cast<char16_t>(kAlphabet[v >> 6 & 63]) : u'=');
    out.push_back(left > 2 ? static_cast<char16_t>(kAlphabet[v & 63]) : u'=');
  }
  return out;
}

// The padding stays. Base64Decode does not accept the two replacement characters.
std::u16string Base64EncodeEx(const std::string& bytes) {
  std::u16string text = Base64Encode(bytes);
  for (char16_t& c : text) {
    if (c == u'+') c = u'-';
    if (c == u'/') c = u'_';
  }
  return text;
}

bool Base64Decode(const std::u16string& text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char16_t c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. Shifting in six
      // zero bits keeps the real bits in place: "Zg==" gives 0x660000, whose top byte is 'f'.
      if (c == u'=' && last && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      const int s = Sextet(c);
      if (s < 0 || pad > 0) return false;
      v = v << 6 | static_cast<std::uint32_t>(s);
    }
    bytes->push_back(static_cast<char>(v >> 16));
    if (pad < 2) bytes->push_back(static_cast<char>(v >> 8));
    if (pad < 1) bytes->push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace CodeConversion
