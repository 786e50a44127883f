#pragma once
// Text between the suite's three encodings (UTF-16 wide text inside the
// programs, the ANSI code page GBK for old interfaces, UTF-8 on the network and
// in files), URL encoding, trimming, splitting and number conversions.
// Inputs are taken by const reference and new strings returned, except the
// trimming functions, which change their argument in place and return it.
// Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace CodeConversion {

// Wide <-> ANSI (GBK). Characters GBK lacks become a blank.
std::string w2s(const std::u16string& text);
std::string t2s(const std::u16string& text);
std::u16string s2w(const std::string& text);
std::u16string s2t(const std::string& text);
// Wide <-> UTF-8.
std::string w2utf8(const std::u16string& text);
std::u16string utf82w(const std::string& text);

// UTF-8 bytes percent-encoded; letters, digits and !#$&'()*+,./:;=?@[]\_ stay.
std::u16string _tencodeurl(const std::u16string& text, bool utf8 = true);
std::string EncodeUrlBytes(const std::string& bytes);
// %XX (two hex digits) becomes one byte, everything else its low byte; the
// bytes are then read as UTF-8.
std::u16string _tdecodeurl(const std::u16string& text);
std::string DecodeUrlBytes(const std::u16string& text);
std::string URLDecode(const std::string& text);

std::u16string& trim(std::u16string& text);
std::u16string& trimEx(std::u16string& text, char16_t ch);
std::u16string& trimEx(std::u16string& text, const std::u16string& chars);
std::string& trimA(std::string& text);

// Cuts at every delimiter character and appends the pieces in order, empty
// pieces included, so pieces keep their field positions. An empty text gives
// no pieces.
void Split(const std::u16string& text, const char16_t* delimiters, std::vector<std::u16string>& pieces);
void SplitA(const std::string& text, const char* delimiters, std::vector<std::string>& pieces);
// Every occurrence, left to right, without rescanning replaced text.
std::u16string Replace(const std::u16string& text, const std::u16string& what, const std::u16string& with);

// printf style with the Windows rules (%s is wide text).
std::u16string _tformatstr(const char16_t* format, ...);
std::u16string _ttolower(const std::u16string& text);

std::u16string i2t(int number);
std::string i2s(int number);
// Leading blanks, an optional sign and decimal digits; stops at the first
// other character; 0 when there is no number; saturates at the int range.
int t2i(const std::u16string& text);

// "a.b.c" -> a << 32 | b << 16 | c; 0 unless three numbers, none above 65534.
std::uint64_t version2ui64(const std::u16string& version);
// The longest prefix that takes at most `gbkBytes` bytes in GBK; never splits
// a surrogate pair.
std::u16string CutByGbkLen(const std::u16string& text, int gbkBytes);
// True when the text starts with the pattern, ASCII case ignored.
bool matchstr(const std::u16string& text, const std::u16string& pattern);
// Kind of a typed login name: 1 for a mail address, 0 otherwise.
std::uint64_t ParseAccount(const std::u16string& account);

}  // namespace CodeConversion
