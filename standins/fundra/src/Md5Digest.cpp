/*
 * Produces MD5 digests as hexadecimal UTF-16 text, in one call for bytes in memory and block by
 * block for a file, so that a large file need not fit in memory.
 */
#include "fundra/Md5Digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "platform/FileSystem.h"

namespace {

std::u16string Hex(const unsigned char* digest, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::u16string out;
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(static_cast<char16_t>(kDigits[digest[i] >> 4]));
    out.push_back(static_cast<char16_t>(kDigits[digest[i] & 15]));
  }
  return out;
}

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

std::u16string CMd5::FromBytes(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return Hex(digest, size);
}

std::u16string CMd5::FromFile(const std::u16string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return {};
  Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last block is usually short, so gcount rather than the buffer size says how much to
    // hash.
    EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets failbit as well as eofbit; only badbit marks a real read error here.
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return Hex(digest, size);
}
