#pragma once
// MD5 (RFC 1321) for patch payloads and patched files.

#include <cstddef>
#include <cstdint>
#include <string>

using Md5Digest = std::uint8_t[16];

class Md5 {
 public:
  Md5();  // started
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Start();
  void Update(const void* data, std::size_t size);  // any alignment
  void Finish(std::uint8_t digest[16]);              // the object can Start again

 private:
  void* m_ctx;  // EVP_MD_CTX
};

// 32 upper-case hexadecimal characters, high nibble first, then a NUL.
void Md5ToHex(const std::uint8_t digest[16], char16_t out[33]);
std::u16string Md5ToHex(const std::uint8_t digest[16]);
bool Md5IsZero(const std::uint8_t digest[16]);
