/*
 * Computes MD5 digests through an OpenSSL context, and formats a digest as upper-case hexadecimal
 * or tests it for all zeros. Finish restarts the context, so one object can hash several inputs in
 * turn.
 */
#include "games/Md5.h"

#include <openssl/evp.h>

#include <new>

namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Md5::Md5() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx) throw std::bad_alloc();
  Start();
}

Md5::~Md5() { EVP_MD_CTX_free(Ctx(m_ctx)); }

void Md5::Start() { EVP_DigestInit_ex(Ctx(m_ctx), EVP_md5(), nullptr); }

void Md5::Update(const void* data, std::size_t size) {
  if (size) EVP_DigestUpdate(Ctx(m_ctx), data, size);
}

void Md5::Finish(std::uint8_t digest[16]) {
  unsigned length = 16;
  EVP_DigestFinal_ex(Ctx(m_ctx), digest, &length);
  Start();
}

void Md5ToHex(const std::uint8_t digest[16], char16_t out[33]) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    // Byte i fills characters 2i and 2i+1, high nibble first: 0x3F gives "3F". Sixteen bytes use
    // indexes 0 to 31, leaving 32 for the terminator.
    out[2 * i] = static_cast<char16_t>(kHex[digest[i] >> 4]);
    out[2 * i + 1] = static_cast<char16_t>(kHex[digest[i] & 0xF]);
  }
  out[32] = u'\0';
}

std::u16string Md5ToHex(const std::uint8_t digest[16]) {
  char16_t buffer[33];
  Md5ToHex(digest, buffer);
  return buffer;
}

bool Md5IsZero(const std::uint8_t digest[16]) {
  for (int i = 0; i < 16; ++i)
    if (digest[i]) return false;
  return true;
}
