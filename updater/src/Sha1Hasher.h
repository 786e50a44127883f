#pragma once
// SHA-1 of update packages (OpenSSL's digest). Reset, Update any number of
// times, Final; ReportHash appends the 40 lower-case hex digits.

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

class Sha1Hasher {
 public:
  Sha1Hasher();
  Sha1Hasher(const Sha1Hasher&) = delete;
  Sha1Hasher& operator=(const Sha1Hasher&) = delete;
  ~Sha1Hasher();

  void Reset();
  void Update(const void* data, std::size_t length);
  // Hashes the whole file and finalises. False when the path is null or the
  // file cannot be opened or read.
  bool HashFile(const char16_t* path);
  void Final();
  // Appends the digest as hex to the text already in buffer (at least 41
  // bytes); does nothing for a null buffer.
  void ReportHash(char* buffer) const;
  std::string HexDigest() const;

 private:
  evp_md_ctx_st* m_ctx;
  unsigned char m_digest[20] = {};
};
