/*
 * Computes SHA-1 through one OpenSSL context that the object owns and reuses. Final stores the
 * digest and empties the context, so Reset must come before the next Update.
 */
#include "Sha1Hasher.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "runtime/CodeConversion.h"

Sha1Hasher::Sha1Hasher() : m_ctx(EVP_MD_CTX_new()) { Reset(); }

Sha1Hasher::~Sha1Hasher() { EVP_MD_CTX_free(m_ctx); }

void Sha1Hasher::Reset() { EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr); }

void Sha1Hasher::Update(const void* data, std::size_t length) { EVP_DigestUpdate(m_ctx, data, length); }

void Sha1Hasher::Final() {
  unsigned int size = 0;
  EVP_DigestFinal_ex(m_ctx, m_digest, &size);
  EVP_MD_CTX_reset(m_ctx);
}

bool Sha1Hasher::HashFile(const char16_t* path) {
  if (!path) return false;
  std::FILE* file = std::fopen(CodeConversion::w2utf8(path).c_str(), "rb");
  if (!file) return false;
  Reset();
  char block[8000];
  bool ok = true;
  for (;;) {
    std::size_t got = std::fread(block, 1, sizeof(block), file);
    if (got) Update(block, got);
    // A short read means end of file or an error; a file of exactly 8000 bytes ends on a second
    // read of 0.
    if (got < sizeof(block)) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  Final();
  return ok;
}

void Sha1Hasher::ReportHash(char* buffer) const {
  if (!buffer) return;
  char* out = buffer + std::strlen(buffer);
  for (unsigned char byte : m_digest) {
    // Each write includes a terminator that the next pair overwrites, so 40 digits need 41 bytes.
    std::snprintf(out, 3, "%02x", byte);
    out += 2;
  }
}

std::string Sha1Hasher::HexDigest() const {
  char text[41] = {};
  ReportHash(text);
  return text;
}
