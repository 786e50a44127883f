#pragma once
// Conversions the maker's base library adds to the runtime's CodeConversion
// namespace: the scrambling pair of resource lists and history files, and
// Base64. Any thread.

#include <cstddef>
#include <string>

#include "runtime/CodeConversion.h"

namespace CodeConversion {

// n bytes become 2n characters from "A".."P" and "a".."p"; each byte is mixed
// with a rolling key so equal bytes look different along the line.
std::u16string SimpleEncrypt(const std::string& bytes);
// The bytes of an encrypted text into out (at most outSize bytes). The number
// of bytes written, or -1 when the text has odd length, a foreign character or
// does not fit.
int SimpleDecrypt(const std::u16string& text, unsigned char* out, std::size_t outSize);
// Convenience form; false on the same faults.
bool SimpleDecrypt(const std::u16string& text, std::string* bytes);

// Standard alphabet with "=" padding.
std::u16string Base64Encode(const std::string& bytes);
// False on characters outside the alphabet or a bad length.
bool Base64Decode(const std::u16string& text, std::string* bytes);
// Base64 whose text is a valid file name: "-" and "_" stand for "+" and "/".
std::u16string Base64EncodeEx(const std::string& bytes);

}  // namespace CodeConversion
