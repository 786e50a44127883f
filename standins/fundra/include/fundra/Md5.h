#pragma once
// CMd5: MD5 of a buffer, of an open file or of bytes fed in pieces. The digest
// is fixed by the first raw_digest/hex_digest call; later feeding is ignored.
// One object belongs to one thread; the static helpers are for any thread.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class CMd5 {
 public:
  CMd5();
  CMd5(const void* data, std::size_t size);
  explicit CMd5(const std::string& bytes);
  // Reads the file from where it stands to its end and closes it, also when a
  // read fails (good() then says false). A null file gives the empty digest.
  explicit CMd5(FILE* file);
  ~CMd5();
  CMd5(const CMd5&) = delete;
  CMd5& operator=(const CMd5&) = delete;

  void update(const void* data, std::size_t size);
  void update(const std::string& bytes) { update(bytes.data(), bytes.size()); }
  // As the constructor: to the end, then closed.
  void update(FILE* file);

  // False when a file could not be read to its end.
  bool good() const { return m_good; }
  // The 16 digest bytes.
  std::string raw_digest();
  // 32 lower-case hexadecimal characters.
  std::string hex_digest();

  // The hex digest of multi-byte (ANSI) text, as wide text.
  static std::u16string _treporthash(const std::string& text);
  static std::u16string FromBytes(const std::string& bytes);
  // Empty text when the file cannot be read.
  static std::u16string FromFile(const std::u16string& path);

 private:
  void Finish();

  struct State;
  std::unique_ptr<State> m_state;
  unsigned char m_digest[16] = {};
  bool m_finished = false;
  bool m_good = true;
};
