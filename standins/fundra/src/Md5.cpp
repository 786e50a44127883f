/*
 * Computes MD5 through OpenSSL's EVP interface, feeding memory or file blocks into one context per
 * object. The constructors and static helpers all end in the update methods, and reading a digest
 * goes through Finish, which closes the context once and keeps the result.
 */
#include "fundra/Md5.h"

#include <openssl/evp.h>

#include "platform/FileSystem.h"
#include "platform/Text.h"

struct CMd5::State {
  State() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
  ~State() { EVP_MD_CTX_free(ctx); }
  EVP_MD_CTX* ctx;
};

CMd5::CMd5() : m_state(std::make_unique<State>()) {}

CMd5::CMd5(const void* data, std::size_t size) : CMd5() { update(data, size); }

CMd5::CMd5(const std::string& bytes) : CMd5() { update(bytes); }

CMd5::CMd5(FILE* file) : CMd5() { update(file); }

CMd5::~CMd5() = default;

void CMd5::update(const void* data, std::size_t size) {
  if (m_finished || size == 0) return;
  EVP_DigestUpdate(m_state->ctx, data, size);
}

void CMd5::update(FILE* file) {
  if (!file) return;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    update(buffer, n);
    // A short count means end of file or a read error; ferror tells them apart and has to be asked
    // before fclose ends the stream.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file)) m_good = false;
  std::fclose(file);
}

void CMd5::Finish() {
  // A finalised context takes no more data and cannot be finalised again, so later reads reuse
  // m_digest.
  if (m_finished) return;
  unsigned size = 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  EVP_DigestFinal_ex(m_state->ctx, digest, &size);
  std::copy(digest, digest + sizeof m_digest, m_digest);
  m_finished = true;
}

std::string CMd5::raw_digest() {
  Finish();
  return std::string(reinterpret_cast<const char*>(m_digest), sizeof m_digest);
}

std::string CMd5::hex_digest() {
  static const char kDigits[] = "0123456789abcdef";
  Finish();
  std::string out;
  for (unsigned char b : m_digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::u16string CMd5::_treporthash(const std::string& text) { return platform::Utf8ToWide(CMd5(text).hex_digest()); }

std::u16string CMd5::FromBytes(const std::string& bytes) { return _treporthash(bytes); }

std::u16string CMd5::FromFile(const std::u16string& path) {
  FILE* file = std::fopen(platform::NativePath(path).c_str(), "rb");
  if (!file) return {};
  CMd5 md5(file);
  // Without this check a partly read file would yield the digest of its first part.
  if (!md5.good()) return {};
  return platform::Utf8ToWide(md5.hex_digest());
}
